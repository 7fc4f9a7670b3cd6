cmake_minimum_required(VERSION 3.20)
# The extension's wrapper with the shared body where the wrapper says "// @BODY@".
file(READ ${WRAPPER} wrapper)
file(READ ${BODY} body)
string(REPLACE "// @BODY@\n" "${body}" text "${wrapper}")
file(WRITE ${OUTPUT} "${text}")
