# Copies the text file IN to OUT with Windows line ends (CR LF), whatever IN has.
# Run as: cmake -DIN=... -DOUT=... -P CrLf.cmake
file(READ "${IN}" _text)
string(REPLACE "\r\n" "\n" _text "${_text}")
string(REPLACE "\n" "\r\n" _text "${_text}")
get_filename_component(_folder "${OUT}" DIRECTORY)
file(MAKE_DIRECTORY "${_folder}")
file(WRITE "${OUT}" "${_text}")
