# Web administration: the resources of web/resources/ are embedded into the
# library at build time, so both programs carry them.
set(zelmora_web_resource_dir ${CMAKE_SOURCE_DIR}/web/resources)
set(zelmora_web_resources
  "index|Text|${zelmora_web_resource_dir}/index.html"
  "postavke|Text|${zelmora_web_resource_dir}/postavke.html"
  "eventlog|Text|${zelmora_web_resource_dir}/eventlog.html"
  "propalaakcija|Text|${zelmora_web_resource_dir}/propalaakcija.html"
  "style_css|RCData|${zelmora_web_resource_dir}/style.css"
  "zelmoraproject_jpg|RCData|${zelmora_web_resource_dir}/zelmoraproject.jpg"
  "zelmoraproject_footer_jpg|RCData|${zelmora_web_resource_dir}/zelmoraproject_footer.jpg")
set(zelmora_web_resource_files "")
foreach(entry IN LISTS zelmora_web_resources)
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 2 path)
  list(APPEND zelmora_web_resource_files ${path})
endforeach()
set(zelmora_web_resources_cpp ${CMAKE_BINARY_DIR}/generated/web/embedded_resources.cpp)
string(REPLACE ";" "\\;" zelmora_web_resources_arg "${zelmora_web_resources}")
add_custom_command(
  OUTPUT ${zelmora_web_resources_cpp}
  COMMAND ${CMAKE_COMMAND} -DOUTPUT=${zelmora_web_resources_cpp}
          "-DRESOURCES=${zelmora_web_resources_arg}"
          -P ${CMAKE_SOURCE_DIR}/web/embed_resources.cmake
  DEPENDS ${zelmora_web_resource_files} ${CMAKE_SOURCE_DIR}/web/embed_resources.cmake
  COMMENT "Embedding the web resources"
  VERBATIM)
target_sources(zelmora PRIVATE ${zelmora_web_resources_cpp})
