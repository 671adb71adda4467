# Writes a text file for the Windows package: plain ASCII (the few non-ASCII characters of our
# texts written out: (C), a for a-acute, ...), CR LF line ends, and with CONFIGURE the
# project's @VARIABLES@ filled in. Fails when another non-ASCII byte remains, so that nothing
# shows as garbage under "type" in a cp437 or cp932 console.
# APPEND names further files whose text follows (a ;-list).
#   cmake -DIN=file -DOUT=file [-DCONFIGURE=1 -DPROJECT_VERSION=x.y.z] [-DAPPEND=files]
#         -P windows_text.cmake
set(content "")
foreach(part ${IN} ${APPEND})
  if(CONFIGURE)
    configure_file(${part} ${OUT}.tmp @ONLY NEWLINE_STYLE UNIX)
    file(READ ${OUT}.tmp text)
    file(REMOVE ${OUT}.tmp)
  else()
    file(READ ${part} text)
  endif()
  string(APPEND content "${text}")
endforeach()
foreach(pair "©|(C)" "®|(R)" "–|-" "—|--" "‘|'" "’|'" "“|\"" "”|\"" "…|..." "á|a" "é|e"
             "í|i" "ó|o" "ú|u" "à|a" "è|e" "ä|ae" "ö|oe" "ü|ue" "ß|ss")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 from)
  list(GET pair 1 to)
  string(REPLACE "${from}" "${to}" content "${content}")
endforeach()
string(REGEX REPLACE "[\t\r\n -~]" "" rest "${content}")
if(NOT rest STREQUAL "")
  message(FATAL_ERROR "${IN}: characters that are not plain ASCII remain: ${rest}")
endif()
string(REPLACE "\r\n" "\n" content "${content}")
string(REPLACE "\n" "\r\n" content "${content}")
file(WRITE ${OUT} "${content}")
