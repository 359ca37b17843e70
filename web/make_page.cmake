# Puts the worker's script, the module inside it, into the page: one file
# that needs nothing else. Run as cmake -DPAGE=... -DWORKER=... -DOUT=... -P.
file(READ "${PAGE}" page)
file(READ "${WORKER}" worker)
# The worker's text sits in a script element of its own, which would end at
# the first "</script"; "<\/" means the same in a string or a pattern.
string(REPLACE "</script" "<\\/script" worker "${worker}")
string(REPLACE "<!--" "<\\!--" worker "${worker}")
string(FIND "${page}" "@ZKR_WORKER@" at)
if(at LESS 0)
  message(FATAL_ERROR "${PAGE} has no @ZKR_WORKER@ to replace")
endif()
string(REPLACE "@ZKR_WORKER@" "${worker}" page "${page}")
string(REPLACE "@ZKR_VERSION@" "${VERSION}" page "${page}")
file(WRITE "${OUT}" "${page}")
