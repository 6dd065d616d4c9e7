# The cipher's sources, for its library here and for the page's build (web/CMakeLists.txt).
set(KESTRUNE_CIPHER_SOURCES
  armor.cpp
  base64.cpp
  block_header.cpp
  block_reader.cpp
  crc32.cpp
  body_mixer.cpp
  dynamic_cipher.cpp
  mask_generator.cpp
  stream_cipher.cpp
)
