# cmake -DNAME=... -DINPUT=file -DOUTPUT=file.cpp -P embed_resource.cmake
# Writes a C++ source holding the bytes of INPUT as the program's resource
# NAME (fiscal/services/resources.h), so a data file kept in the repository
# is compiled in without being read at run time.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
# Break the initializer into lines of 16 bytes (CMake's regular expressions
# have no counted repetition).
string(REPEAT "'[^']*'," 16 line)
string(REGEX REPLACE "(${line})" "\\1\n    " bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp"
  "// Generated from ${INPUT} by cmake/embed_resource.cmake: edit the data file.\n"
  "#include \"fiscal/services/resources.h\"\n\n"
  "namespace vekt::fiscal::services {\n"
  "static const char kBytes[] = {\n    ${bytes}};\n\n"
  "extern const TRecursoCompilado kRecurso${NAME};\n"
  "const TRecursoCompilado kRecurso${NAME}{\"${NAME}\", std::string_view(kBytes, ${size})};\n"
  "} // namespace vekt::fiscal::services\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
