# Installs the build into a scratch prefix and makes its Debian package, then checks that both
# hold the two programs, the desktop entry, the icons and the manual pages.
# cmake -DBUILD=<build folder> -DWORK=<scratch folder> -DCPACK=<cpack> -P install_check.cmake
set(expected
  bin/ktpic
  bin/ktpicture
  share/applications/ktpicture.desktop
  share/icons/hicolor/16x16/apps/ktpicture.png
  share/icons/hicolor/24x24/apps/ktpicture.png
  share/icons/hicolor/32x32/apps/ktpicture.png
  share/icons/hicolor/48x48/apps/ktpicture.png
  share/icons/hicolor/64x64/apps/ktpicture.png
  share/man/man1/ktpic.1
  share/man/man1/ktpicture.1)

file(REMOVE_RECURSE ${WORK})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${WORK}/usr
  RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()
foreach(file ${expected})
  if(NOT EXISTS ${WORK}/usr/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()

execute_process(COMMAND ${CPACK} -G DEB --config ${BUILD}/CPackConfig.cmake -B ${WORK}/package
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cpack failed: ${output}")
endif()
file(GLOB packages ${WORK}/package/*.deb)
list(LENGTH packages count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "expected one package, found: ${packages}")
endif()
execute_process(COMMAND dpkg-deb --contents ${packages} OUTPUT_VARIABLE contents RESULT_VARIABLE result)
execute_process(COMMAND dpkg-deb --field ${packages} Depends OUTPUT_VARIABLE depends)
foreach(file ${expected})
  string(FIND "${contents}" "./usr/${file}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "not in the package: ${file}\n${contents}")
  endif()
endforeach()
foreach(library libfltk libsoil fonts-comic-neue)
  string(FIND "${depends}" "${library}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the package does not depend on ${library}: ${depends}")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK})
