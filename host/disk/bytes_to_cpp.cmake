# Writes the bytes of the file IN as a C++ list of numbers ("0x4b,0x4f,…") into OUT, for a
# program to carry a file the build made (the diskette's picture) as its own constant data.
#   cmake -DIN=FILE -DOUT=FILE.inc -P bytes_to_cpp.cmake
file(READ ${IN} hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE ${OUT}.tmp "${bytes}\n")
file(RENAME ${OUT}.tmp ${OUT})
