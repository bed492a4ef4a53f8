# Runs at install time: writes the desktop entry with the installed program's absolute
# path in Exec=, so that a menu starts it whatever the user's PATH holds. The prefix is
# the one given to the install (--prefix), without DESTDIR, which only stages the files.
if(IS_ABSOLUTE "${films_bindir}")
    set(program "${films_bindir}/${films_program}")
else()
    set(program "${CMAKE_INSTALL_PREFIX}/${films_bindir}/${films_program}")
endif()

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
file(WRITE "${films_entry}" "${entry}")
