# Packs the program's source, the files of the tree it is built from as they are, into a
# .tar.gz that the Windows download carries. The same files make the same bytes: names in
# order, every time SOURCE_DATE_EPOCH's (else now), no owner, gzip without a name or time.
#   cmake -DSOURCE_DIR=... -DOUT=....tar.gz -DTOP=films-1.0 -P sourcearchive.cmake
# The files are those git tracks or would (not those it ignores); a tree unpacked from such an archive has no git, and
# then every file in it is taken but those in the build's folders (build*) and dot folders.
execute_process(COMMAND git -c core.quotePath=off -C ${SOURCE_DIR} ls-files --cached --others --exclude-standard
    OUTPUT_VARIABLE listed RESULT_VARIABLE not_git ERROR_QUIET)
if(not_git OR NOT EXISTS ${SOURCE_DIR}/.git)
    file(GLOB_RECURSE listed RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*)
    list(FILTER listed EXCLUDE REGEX "^(build[^/]*|\\.[^/]*)/")
else()
    string(REGEX REPLACE "\n$" "" listed "${listed}")
    string(REPLACE "\n" ";" listed "${listed}")
endif()
list(SORT listed)
set(files "")
foreach(file IN LISTS listed)
    # a file deleted in the work tree but not yet in git's index is no longer the source
    if(EXISTS ${SOURCE_DIR}/${file} AND NOT IS_DIRECTORY ${SOURCE_DIR}/${file})
        string(APPEND files "${file}\n")
    endif()
endforeach()
get_filename_component(list_file ${OUT}.files ABSOLUTE)
file(WRITE ${list_file} "${files}")
if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(mtime @$ENV{SOURCE_DATE_EPOCH})
else()
    string(TIMESTAMP mtime "@%s")
endif()
execute_process(
    COMMAND tar --create --file=- --directory=${SOURCE_DIR} --no-recursion --verbatim-files-from
        --files-from=${list_file} --sort=name --format=gnu --mtime=${mtime} --owner=0 --group=0 --numeric-owner
        --mode=u+rw,go=rX --transform=s|^|${TOP}/|
    COMMAND gzip -9n
    OUTPUT_FILE ${OUT}.partial COMMAND_ERROR_IS_FATAL ANY)
file(RENAME ${OUT}.partial ${OUT})
file(REMOVE ${list_file})
