# Embeds asset folders into the studio library as byte arrays, served from
# memory by the programs. Each folder listed in TOLVANE_ASSET_DIRS becomes a
# table of (path, bytes) entries reachable through base/embedded.h.
set(TOLVANE_ASSET_DIRS web estilos fuentes_extra idiomas miniaturas guias brenk_dimensional chatterbox analizador cine)

function(tolvane_embed_assets target)
  set(out ${CMAKE_BINARY_DIR}/embedded_assets.cpp)
  set(files)
  foreach(d ${TOLVANE_ASSET_DIRS})
    if(IS_DIRECTORY ${CMAKE_SOURCE_DIR}/${d})
      file(GLOB_RECURSE f CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/${d}/*)
      list(APPEND files ${f})
    endif()
  endforeach()
  list(SORT files)
  set(deps)
  foreach(f ${files})
    list(APPEND deps ${CMAKE_SOURCE_DIR}/${f})
  endforeach()
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DSRC=${CMAKE_SOURCE_DIR} -DOUT=${out} "-DFILES=${files}"
            -P ${CMAKE_SOURCE_DIR}/cmake/EmbedWrite.cmake
    DEPENDS ${deps} ${CMAKE_SOURCE_DIR}/cmake/EmbedWrite.cmake
    COMMENT "Embedding assets"
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
endfunction()
