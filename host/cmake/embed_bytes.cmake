# Writes a C++ source defining `std::span<const std::uint8_t> ${FUNCTION}()`
# in namespace vorn, returning the bytes of ${INPUT}.
# Usage: cmake -DINPUT=file -DOUTPUT=file.cc -DFUNCTION=name -DHEADER=path -P embed_bytes.cmake
file(READ "${INPUT}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp" "// Generated from ${INPUT}.\n#include \"${HEADER}\"\n\nnamespace vorn {\n\nnamespace {\nconstexpr std::uint8_t kBytes[] = {\n${bytes}\n};\n}  // namespace\n\nstd::span<const std::uint8_t> ${FUNCTION}() { return kBytes; }\n\n}  // namespace vorn\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
