# The hardening Debian gives its packages, for optimised builds: checked C library calls, a stack
# protector, relocations made read-only after start, and position-independent executables.
# (_FORTIFY_SOURCE does nothing without optimisation, and the sanitizer build does without all.)
include(CheckPIESupported)
check_pie_supported()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

set(optimised "$<CONFIG:Release,RelWithDebInfo,MinSizeRel>")
add_compile_options("$<${optimised}:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2;-fstack-protector-strong>")
add_link_options("$<${optimised}:LINKER:-z,relro,-z,now>")
unset(optimised)
