# Run by cpack on the staged files before it packs them (the Windows archive), and by
# installer.cmake on the installer's: their times become SOURCE_DATE_EPOCH's, where that is
# set, so that the same tree makes the same .zip and installer.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
    execute_process(COMMAND find ${CPACK_TEMPORARY_INSTALL_DIRECTORY} -exec touch --no-dereference
        --date=@$ENV{SOURCE_DATE_EPOCH} {} + COMMAND_ERROR_IS_FATAL ANY)
endif()
