# The command layer's rules: pure functions of bytes and names, standard library only, so that
# the page compiles them too (web/CMakeLists.txt). What an input is and what to do with it, a
# result's name, how fast a transfer goes.
set(KESTRUNE_COMMAND_RULES
  input_inspection.cpp
  result_name.cpp
  transfer_rate.cpp
)
