/* The display mode library, libViscalo.so: its three exports, declared once for C and C++
   callers and for the library's own definitions, with the function types that callers which
   load the library at run time take the addresses as.

   The build checks that this header declares exactly the names of display/exports. */
#ifndef VISCALO_VISCALO_H
#define VISCALO_VISCALO_H

#ifdef __cplusplus
#define VISCALO_API extern "C" __attribute__((visibility("default")))
#else
#define VISCALO_API __attribute__((visibility("default")))
#endif

/* The current display topology (1 internal, 2 clone, 4 extend, 8 external), 0 when it cannot
   be queried. */
VISCALO_API int check_display_mode(void);
/* Switches to the topology `mode` (1, 2, 4 or 8): 1 when it was in force or the switch was made,
   0 on failure or for another value. */
VISCALO_API int set_display_mode(int mode);
/* Makes the process DPI-aware as far as the OS version allows. Always 0. */
VISCALO_API int set_dpi_aware(void);

typedef int (*viscalo_check_display_mode_fn)(void);
typedef int (*viscalo_set_display_mode_fn)(int mode);
typedef int (*viscalo_set_dpi_aware_fn)(void);

#endif /* VISCALO_VISCALO_H */
