# Writes OUTPUT, a C++ source holding every MIGRATIONS_DIR/NNNN_name.sql: its version (NNNN),
# its description (the name with underscores as spaces), its exact bytes and their SHA-384.
# Run with: cmake -DMIGRATIONS_DIR=... -DOUTPUT=... -P embed_migrations.cmake

file(GLOB files RELATIVE ${MIGRATIONS_DIR} ${MIGRATIONS_DIR}/*.sql)
list(SORT files)

set(arrays "")
set(entries "")
set(expected 1)
foreach(name IN LISTS files)
  if(NOT name MATCHES "^([0-9][0-9][0-9][0-9])_([a-z0-9_]+)\\.sql$")
    message(FATAL_ERROR "migration file ${name} is not named NNNN_snake_name.sql")
  endif()
  set(digits ${CMAKE_MATCH_1})
  string(REPLACE "_" " " description ${CMAKE_MATCH_2})
  math(EXPR version "${digits}")
  if(NOT version EQUAL expected)
    message(FATAL_ERROR "migration ${name}: expected version ${expected} (versions run 1, 2, ... without gaps)")
  endif()
  math(EXPR expected "${expected} + 1")

  set(path ${MIGRATIONS_DIR}/${name})
  file(SIZE ${path} size)
  file(READ ${path} hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  file(SHA384 ${path} digest)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," digest_bytes "${digest}")

  string(APPEND arrays "// ${name}\nconst unsigned char sql_${version}[] = {${bytes}0x00};\n")
  string(APPEND entries
         "      {${version}, \"${description}\", text(sql_${version}, ${size}), {${digest_bytes}}},\n")
endforeach()

set(source "// Generated from src/store/migrations/*.sql at build time. Do not edit.
#include <string>

#include \"store/migrations.hpp\"

namespace kelpo::store {
namespace {

std::string text(const unsigned char* bytes, std::size_t size) {
  return std::string(reinterpret_cast<const char*>(bytes), size);
}

${arrays}
}  // namespace

std::span<const Migration> embedded_migrations() {
  static const std::vector<Migration> list{
${entries}  };
  return list;
}

}  // namespace kelpo::store
")

file(WRITE ${OUTPUT}.tmp "${source}")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
