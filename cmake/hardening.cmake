# The hardening Debian builds its packages with (`DEB_BUILD_MAINT_OPTIONS=hardening=+all
# dpkg-buildflags`): fortified libc calls, stack protector, format checks, full RELRO with
# immediate binding, and position-independent executables.

include(CheckPIESupported)
check_pie_supported(LANGUAGES CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

# Fortification needs the optimiser; a Debug build keeps its -O0.
add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security
                    $<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE>
                    $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>)
add_link_options(-Wl,-z,relro -Wl,-z,now)
