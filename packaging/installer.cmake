# Makes the Windows installer (packaging/films.nsi) at build time: stages what it installs
# from the build's own install rules, films.exe with the download's licences, notice and
# source archive, the files' times set to SOURCE_DATE_EPOCH (else left as they are), and
# runs makensis on it.
#   cmake -DBUILD_DIR=... -DSTAGE=... -DMAKENSIS=... -DNSI=... -DOUTFILE=... -DVERSION=...
#         -DID=... -DPUBLISHER=... -DHOMEPAGE=... -DICON=... -DSOURCE_ARCHIVE=... -P installer.cmake
file(REMOVE_RECURSE ${STAGE})
foreach(component IN ITEMS portable installer)
    execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${STAGE} --component ${component} --strip
        OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
endforeach()
# the portable copy is the archive's
file(REMOVE ${STAGE}/Project1.exe)
set(CPACK_TEMPORARY_INSTALL_DIRECTORY ${STAGE})
include(${CMAKE_CURRENT_LIST_DIR}/sourcedate.cmake)
execute_process(COMMAND ${MAKENSIS} -V2 -INPUTCHARSET UTF8 -NOCD
    -DSTAGE=${STAGE} -DOUTFILE=${OUTFILE}.partial -DVERSION=${VERSION} -DID=${ID} -DPUBLISHER=${PUBLISHER}
    -DHOMEPAGE=${HOMEPAGE} -DICON=${ICON} -DSOURCE_ARCHIVE=${SOURCE_ARCHIVE} ${NSI}
    COMMAND_ERROR_IS_FATAL ANY)
file(RENAME ${OUTFILE}.partial ${OUTFILE})
