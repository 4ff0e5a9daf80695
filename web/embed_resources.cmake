# Writes a C++ source holding the web resources as byte arrays. Run at build
# time:  cmake -DOUTPUT=<file.cpp> -DRESOURCE_DIR=<web/resources> -P embed_resources.cmake
# Bytes are embedded unchanged (Windows-1250, CR LF).

# name | type (Text or RCData) | file in RESOURCE_DIR
set(RESOURCES
  "index|Text|index.html"
  "postavke|Text|postavke.html"
  "eventlog|Text|eventlog.html"
  "propalaakcija|Text|propalaakcija.html"
  "style_css|RCData|style.css"
  "zelmoraproject_jpg|RCData|zelmoraproject.jpg"
  "zelmoraproject_footer_jpg|RCData|zelmoraproject_footer.jpg")
set(body "// Generated from web/resources/ by web/embed_resources.cmake; do not edit.\n")
string(APPEND body "#include \"web/resources.h\"\n\nnamespace zelmora {\nnamespace {\n")
set(table "")
set(index 0)
foreach(entry IN LISTS RESOURCES)
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 name)
  list(GET parts 1 type)
  list(GET parts 2 file_name)
  file(READ "${RESOURCE_DIR}/${file_name}" hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "((0x..,){24})" "\\1\n" bytes "${bytes}")
  string(APPEND body "const unsigned char kData${index}[] = {\n${bytes}0};\n")
  string(APPEND table "    {\"${name}\", TResourceType::${type}, kData${index}, ${size}},\n")
  math(EXPR index "${index} + 1")
endforeach()
string(APPEND body "}  // namespace\n\nconst TzeEmbeddedResource kEmbeddedResources[] = {\n${table}};\n")
string(APPEND body "const size_t kEmbeddedResourceCount = ${index};\n\n}  // namespace zelmora\n")
file(WRITE "${OUTPUT}.tmp" "${body}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
