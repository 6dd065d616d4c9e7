#include "ui/screen_reader_names.h"

#include <QLabel>
#include <QWidget>

namespace kestrune {
namespace {

struct ControlWords {
    const char16_t* control;      // object name
    const char16_t* caption;      // object name of the label beside it, or nothing for a button
    const char16_t* name;         // the accessible name
    const char16_t* description;  // the accessible description
};

// The names are the visible captions without their arrows and colons, so that what is heard
// matches what is seen.
constexpr ControlWords kControls[] = {
    {u"待加密内容", u"标签4", u"待加密的内容",
     u"要加密的文本。按“动态加密解密”后，加密结果和解密结果显示在下面的框中。"},
    {u"加密key", u"标签1", u"加密key", u"加密用的密钥；留空时使用内置密钥。"},
    {u"加密后内容", u"标签3", u"加密后的格式",
     u"加密得到的加密块，以文本显示，到第一个零字节为止。"},
    {u"解密后内容", u"标签5", u"解密后的内容", u"用解密key把加密结果解密后得到的文本。"},
    {u"解密key", u"标签2", u"解密key", u"解密用的密钥；留空时使用内置密钥。"},
    {u"文件_加密", nullptr, u"文件加密", u"选择文件，加密后保存；也可以把文件拖放到这个按钮上。"},
    {u"动态加密解密", nullptr, u"动态加密解密",
     u"加密待加密的内容，再解密加密结果，分别显示在下面的框中。"},
    {u"文件_解密", nullptr, u"文件解密", u"选择加密块，解密后保存；也可以把文件拖放到这个按钮上。"},
};

}  // namespace

void describeControlsForScreenReaders(QWidget& window) {
    for (const ControlWords& words : kControls) {
        auto* control = window.findChild<QWidget*>(QString::fromUtf16(words.control));
        if (control == nullptr) {
            continue;
        }
        control->setAccessibleName(QString::fromUtf16(words.name));
        control->setAccessibleDescription(QString::fromUtf16(words.description));
        if (words.caption != nullptr) {
            // The buddy is what tells assistive technology that the caption labels the box.
            if (auto* label = window.findChild<QLabel*>(QString::fromUtf16(words.caption))) {
                label->setBuddy(control);
            }
        }
    }
}

}  // namespace kestrune
