# Embeds asset folders into the studio library as byte arrays, served from
# memory by the programs. Each folder listed in TOLVANE_ASSET_DIRS becomes a
# table of (path, bytes) entries reachable through base/embedded.h.
set(TOLVANE_ASSET_DIRS web estilos fuentes_extra idiomas miniaturas guias brenk_dimensional chatterbox analizador cine)

# Assets kept as parts and shipped as one file: each path here is built into
# TOLVANE_JOINED_DIR from the .js files of the folder of the same name without
# ".js" (estilos/motor/*.js for estilos/motor.js), one after another in name
# order, byte for byte (cmake/Join.cmake), and embedded under that path; the
# parts themselves are not embedded.
set(TOLVANE_JOINED_ASSETS estilos/motor.js)
set(TOLVANE_JOINED_DIR ${CMAKE_BINARY_DIR}/assets)

function(tolvane_embed_assets target)
  set(out ${CMAKE_BINARY_DIR}/embedded_assets.cpp)
  set(joined)
  set(partDirs)
  foreach(j ${TOLVANE_JOINED_ASSETS})
    string(REGEX REPLACE "\\.js$" "" partDir ${j})
    file(GLOB parts CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${partDir}/*.js)
    list(SORT parts)
    add_custom_command(
      OUTPUT ${TOLVANE_JOINED_DIR}/${j}
      COMMAND ${CMAKE_COMMAND} -DOUT=${TOLVANE_JOINED_DIR}/${j} "-DPARTS=${parts}"
              -P ${CMAKE_SOURCE_DIR}/cmake/Join.cmake
      DEPENDS ${parts} ${CMAKE_SOURCE_DIR}/cmake/Join.cmake
      COMMENT "Joining ${partDir}/*.js into ${j}"
      VERBATIM)
    list(APPEND joined ${TOLVANE_JOINED_DIR}/${j})
    list(APPEND partDirs ${partDir})
  endforeach()
  set(files ${TOLVANE_JOINED_ASSETS})
  foreach(d ${TOLVANE_ASSET_DIRS})
    if(IS_DIRECTORY ${CMAKE_SOURCE_DIR}/${d})
      file(GLOB_RECURSE f CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/${d}/*)
      foreach(p ${partDirs})
        list(FILTER f EXCLUDE REGEX "^${p}/")
      endforeach()
      list(APPEND files ${f})
    endif()
  endforeach()
  list(SORT files)
  set(deps ${joined})
  foreach(f ${files})
    if(NOT f IN_LIST TOLVANE_JOINED_ASSETS)
      list(APPEND deps ${CMAKE_SOURCE_DIR}/${f})
    endif()
  endforeach()
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DSRC=${CMAKE_SOURCE_DIR} -DOUT=${out} "-DFILES=${files}"
            -DJOINED_DIR=${TOLVANE_JOINED_DIR} "-DJOINED=${TOLVANE_JOINED_ASSETS}"
            -P ${CMAKE_SOURCE_DIR}/cmake/EmbedWrite.cmake
    DEPENDS ${deps} ${CMAKE_SOURCE_DIR}/cmake/EmbedWrite.cmake
    COMMENT "Embedding assets"
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
endfunction()
