#include "platform/encoding_conversion.h"

#include <iconv.h>

#include <cerrno>

namespace kestrune {
namespace {

// An iconv conversion descriptor, closed however the conversion ends (appending to the result
// may throw).
class IconvDescriptor {
public:
    IconvDescriptor(const char* to, const char* from) : m_descriptor(iconv_open(to, from)) {}
    ~IconvDescriptor() {
        if (isOpen()) {
            iconv_close(m_descriptor);
        }
    }
    IconvDescriptor(const IconvDescriptor&) = delete;
    IconvDescriptor& operator=(const IconvDescriptor&) = delete;

    [[nodiscard]] bool isOpen() const { return m_descriptor != reinterpret_cast<iconv_t>(-1); }
    [[nodiscard]] iconv_t get() const { return m_descriptor; }

private:
    iconv_t m_descriptor;
};

}  // namespace

Utf8Conversion ConvertToUtf8(std::string_view bytes, const std::string& encoding) {
    Utf8Conversion result;
    // To iconv an empty name means the locale's encoding, which would make a key depend on the
    // environment the tool runs in.
    if (encoding.empty()) {
        result.status = Utf8Conversion::Status::UnknownEncoding;
        return result;
    }
    const IconvDescriptor converter("UTF-8", encoding.c_str());
    if (!converter.isOpen()) {
        result.status = Utf8Conversion::Status::UnknownEncoding;
        return result;
    }
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    char buffer[4096];
    const auto convertInto = [&](char** input, std::size_t* left) {
        for (;;) {
            char* out = buffer;
            std::size_t outLeft = sizeof buffer;
            const std::size_t rc = iconv(converter.get(), input, left, &out, &outLeft);
            const int error = rc == static_cast<std::size_t>(-1) ? errno : 0;
            result.utf8.append(buffer, static_cast<std::size_t>(out - buffer));
            if (error != E2BIG) {
                return error;
            }
        }
    };
    // The call without input then writes what a stateful encoding (UTF-7, ISO-2022-JP) still
    // holds back.
    if (convertInto(&in, &inLeft) != 0 || convertInto(nullptr, nullptr) != 0) {
        result.status = Utf8Conversion::Status::InvalidInput;
        result.invalidOffset = bytes.size() - inLeft;
        result.utf8.clear();
    }
    return result;
}

}  // namespace kestrune
