/* The internal MuPDF library is the whole of Debian's static archive; this file only
   gives the target a source of its own. */
int vemo_mupdf_present(void);
__attribute__((visibility("default"))) int vemo_mupdf_present(void) { return 1; }
