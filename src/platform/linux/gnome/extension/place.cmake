cmake_minimum_required(VERSION 3.20)
# Puts the extension's form FORM_DIR into FOLDER, starting PROGRAM (an absolute path).
file(READ ${FORM_DIR}/metadata.json metadata)
# The path goes into a JSON string.
string(REPLACE "\\" "\\\\" program "${PROGRAM}")
string(REPLACE "\"" "\\\"" program "${program}")
string(REPLACE "@MOKU_PROGRAM@" "${program}" metadata "${metadata}")
file(MAKE_DIRECTORY ${FOLDER})
file(WRITE ${FOLDER}/metadata.json "${metadata}")
file(COPY ${FORM_DIR}/extension.js DESTINATION ${FOLDER})
