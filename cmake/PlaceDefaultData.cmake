# Puts a default AppConfig.ini and an empty contacts.db into DIR when they are
# missing; never overwrites either, since contacts.db holds the user's data.
#   cmake -DDIR=<program folder> -DNEWDB=<morlidan-newdb> -P PlaceDefaultData.cmake
if(NOT DIR OR NOT NEWDB)
  message(FATAL_ERROR "usage: cmake -DDIR=<folder> -DNEWDB=<morlidan-newdb> -P PlaceDefaultData.cmake")
endif()
if(NOT EXISTS "${DIR}/AppConfig.ini")
  file(WRITE "${DIR}/AppConfig.ini" "[DB_SETTINGS]\r\nDBNAME=contacts.db\r\n")
  message(STATUS "Wrote ${DIR}/AppConfig.ini")
endif()
if(NOT EXISTS "${DIR}/contacts.db")
  execute_process(COMMAND "${NEWDB}" "${DIR}/contacts.db" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "could not make ${DIR}/contacts.db")
  endif()
  message(STATUS "Made the empty contact file ${DIR}/contacts.db")
endif()
