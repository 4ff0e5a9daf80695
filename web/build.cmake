# Web administration: the resources of web/resources/ are embedded into the
# web library at build time (the table of names is in embed_resources.cmake), so
# both programs carry them.
file(GLOB zelmora_web_resource_files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/web/resources/*)
set(zelmora_web_resources_cpp ${CMAKE_BINARY_DIR}/generated/web/embedded_resources.cpp)
add_custom_command(
  OUTPUT ${zelmora_web_resources_cpp}
  COMMAND ${CMAKE_COMMAND} -DOUTPUT=${zelmora_web_resources_cpp}
          -DRESOURCE_DIR=${CMAKE_SOURCE_DIR}/web/resources
          -P ${CMAKE_SOURCE_DIR}/web/embed_resources.cmake
  DEPENDS ${zelmora_web_resource_files} ${CMAKE_SOURCE_DIR}/web/embed_resources.cmake
  COMMENT "Embedding the web resources"
  VERBATIM)
target_sources(zelmora_web PRIVATE ${zelmora_web_resources_cpp})
