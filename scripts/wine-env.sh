# Sourced with WINEPREFIX set: the environment every Wine process of the
# project runs in. zh_CN gives the programs the ANSI code page 936.
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export LC_ALL=zh_CN.UTF-8
export WINEARCH=win64
