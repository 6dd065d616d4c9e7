# The text code's sources, for its library here and for the page's build (web/CMakeLists.txt).
set(KESTRUNE_TEXT_SOURCES
  code_page_936.cpp
  file_name_quoting.cpp
  text_codec.cpp
  text_form.cpp
)
