# Sourced with WINEPREFIX set: the environment every Wine process of the
# project runs in. zh_CN gives the programs the ANSI code page 936.
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export LC_ALL=zh_CN.UTF-8
export WINEARCH=win64

# Debian's 64-bit Wine has no preloader to hold the fixed addresses a new
# Windows process needs (the shared user data page) before anything else
# is mapped; with the address space laid out at random, about one process
# start in a few hundred fails ("failed to map the shared user data",
# CreateProcess error 1359, or wine ending with 1 and nothing said). Every
# Wine process of the project starts with the layout fixed; the processes
# it starts inherit that.
wine() { setarch "$(uname -m)" --addr-no-randomize wine "$@"; }
