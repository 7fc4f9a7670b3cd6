# Writes the end-to-end build's settings header with the public key the signing tool made.
file(READ ${KEY_FILE} MOKU_E2E_UPDATE_PUBLIC_KEY)
string(STRIP "${MOKU_E2E_UPDATE_PUBLIC_KEY}" MOKU_E2E_UPDATE_PUBLIC_KEY)
configure_file(${TEMPLATE} ${OUTPUT} @ONLY)
