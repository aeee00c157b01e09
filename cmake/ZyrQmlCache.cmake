# zyr_add_qml_cache_resources(<out var> <qrc>)
# The QML and JavaScript files of <qrc> compiled ahead of time with qmlcachegen and the rest
# of it packed by rcc, as Qt's qtquick_compiler_add_resources() does, except that the
# configure step rewrites the filtered resource file only when its content changes. Qt's
# own writes it at every configure run, so each run regenerated the resources and relinked
# ZyrUi and every QML test although nothing had changed.
function(zyr_add_qml_cache_resources outfiles qrc)
  set(qmlcachegen "${_qt5Core_install_prefix}/lib/qt5/bin/qmlcachegen")
  if(NOT EXISTS "${qmlcachegen}")
    message(FATAL_ERROR "qmlcachegen not found at ${qmlcachegen}")
  endif()
  get_target_property(rcc Qt5::rcc IMPORTED_LOCATION)
  get_filename_component(input ${qrc} ABSOLUTE)
  get_filename_component(base ${qrc} NAME_WE)
  set(filtered ${CMAKE_CURRENT_BINARY_DIR}/${base}_qmlcache.qrc)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${input})

  execute_process(COMMAND ${qmlcachegen} --filter-resource-file ${input} -o ${filtered}.new
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "qmlcachegen could not filter ${input}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different ${filtered}.new ${filtered})
  file(REMOVE ${filtered}.new)

  execute_process(COMMAND ${rcc} -list ${input} OUTPUT_VARIABLE listed RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "rcc could not list ${input}")
  endif()
  string(REGEX REPLACE "[\r\n]+" ";" listed "${listed}")
  set(units)
  foreach(f ${listed})
    if(f MATCHES "\\.(qml|js|mjs)$")
      # The unit names the loader expects: the path below this folder, / and . as _.
      file(RELATIVE_PATH unit ${CMAKE_CURRENT_SOURCE_DIR} ${f})
      string(REPLACE ".qml" "_qml" unit ${unit})
      string(REPLACE ".js" "_js" unit ${unit})
      string(REPLACE ".mjs" "_mjs" unit ${unit})
      string(REPLACE "/" "_" unit ${unit})
      set(unit ${CMAKE_CURRENT_BINARY_DIR}/${unit}.cpp)
      add_custom_command(OUTPUT ${unit}
                         COMMAND ${qmlcachegen} --resource=${input} ${f} -o ${unit}
                         DEPENDS ${f} ${input})
      list(APPEND units ${unit})
    endif()
  endforeach()
  if(units)
    set(loader ${CMAKE_CURRENT_BINARY_DIR}/qmlcache_loader.cpp)
    add_custom_command(OUTPUT ${loader}
                       COMMAND ${qmlcachegen} --resource-file-mapping=${qrc}=${filtered} ${input} -o ${loader}
                       DEPENDS ${input})
    list(APPEND units ${loader})
  endif()
  qt5_add_resources(packed ${filtered})
  set(${outfiles} ${packed} ${units} PARENT_SCOPE)
endfunction()
