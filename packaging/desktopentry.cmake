# Runs at install time: writes the desktop entry with the installed program's absolute
# path in Exec=, so that a menu starts it whatever the user's PATH holds, and installs it.
# The prefix is the one given to the install (--prefix), without DESTDIR, which only
# stages the files.
function(films_installed_dir dir out)
    if(IS_ABSOLUTE "${dir}")
        set(${out} "${dir}" PARENT_SCOPE)
    else()
        set(${out} "${CMAKE_INSTALL_PREFIX}/${dir}" PARENT_SCOPE)
    endif()
endfunction()
films_installed_dir("${films_bindir}" bindir)
set(program "${bindir}/${films_program}")

# The desktop entry's rules: a program path with a reserved character is quoted, with ",
# `, $ and \ escaped inside the quotes; then the value's own escape doubles each \, and a
# % is written %%.
set(exec "${program}")
if(exec MATCHES "[ \t\n\"'\\\\<>~|&;$*?#()`]")
    string(REPLACE "\\" "\\\\" exec "${exec}")
    string(REPLACE "\"" "\\\"" exec "${exec}")
    string(REPLACE "`" "\\`" exec "${exec}")
    string(REPLACE "$" "\\$" exec "${exec}")
    set(exec "\"${exec}\"")
endif()
string(REPLACE "\\" "\\\\" exec "${exec}")
string(REPLACE "%" "%%" exec "${exec}")
string(REPLACE "\n" "\\n" exec "${exec}")

file(READ "${films_entry_template}" entry)
string(REPLACE "@FILMS_EXEC@" "${exec}" entry "${entry}")
# one file for each destination, so that installs to two prefixes at once (cmake --install
# and cpack) do not write each other's
string(SHA1 destination "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
get_filename_component(name "${films_entry_template}" NAME_WLE)
set(written "${films_entry_dir}/${destination}/${name}")
file(WRITE "${written}" "${entry}")
films_installed_dir("${films_applicationsdir}" applications)
file(INSTALL DESTINATION "${applications}" TYPE FILE FILES "${written}")
