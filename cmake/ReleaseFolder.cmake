# Makes the console's release folder as a release archive unpacks it: the release's files and their list,
# which the console's updater reads (it updates itself in place only in a folder holding exactly the
# files its list names). Run as: cmake -DFOLDER=<folder> -DPROGRAM=<console> -P ReleaseFolder.cmake
file(REMOVE_RECURSE "${FOLDER}")
file(MAKE_DIRECTORY "${FOLDER}")
# Nothing in a release is writable by group or others.
file(COPY "${PROGRAM}" DESTINATION "${FOLDER}"
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
file(CHMOD "${FOLDER}" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
     WORLD_READ WORLD_EXECUTE)

# The list names every file below the folder, one relative path a line (the name is the updater's
# kReleaseListName).
set(list_name "quorvel-console.files")
file(GLOB_RECURSE entries RELATIVE "${FOLDER}" LIST_DIRECTORIES false "${FOLDER}/*")
list(SORT entries)
list(JOIN entries "\n" text)
file(WRITE "${FOLDER}/${list_name}" "${text}\n")
file(CHMOD "${FOLDER}/${list_name}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
