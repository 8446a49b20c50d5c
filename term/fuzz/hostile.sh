#!/usr/bin/env bash
# Writes the hostile seeds of the fuzz corpus: what a broken or malicious
# terminal, a paste or a slow network can send.
set -euo pipefail
cd "$(dirname "$0")/corpus"
seed() { printf "$2" > "hostile-$1"; }
rep() { local i; for ((i = 0; i < $2; i++)); do printf '%s' "$1"; done; }

seed csi-huge-number '\033[99999999999~'
seed csi-huge-params '\033[99999999999;4294967296;65536;65535H'
# 75 bytes: a device attributes reply as long as some terminals send.
seed da1-75 "\\033[?$(rep '62;' 23)64c"
seed csi-5k "\\033[?$(rep '1;' 2560)c"
seed csi-5k-keyshaped "\\033[$(rep '1' 5120)~"
{ printf '\033_G'; head -c 70000 /dev/zero | tr '\0' A; printf '\033\\'; } > hostile-apc-70k
seed apc-unterminated '\033_Gi=31;OK'
seed apc-unterminated-then-key '\033_Gi=31;OK\033[A'
seed apc-esc-inside '\033_Gi=31\033;OK\033\\'
seed osc-bel '\033]11;rgb:0000/0000/0000\007'
seed dcs-xtgettcap '\033P1+r544e=787465726d\033\\'
# Replies cut in two, as two reads would bring them.
seed da1-first-half '\033[?63;1;2'
seed da1-second-half ';4;6;9;15;16;22;28c'
seed kitty-first-half '\033_Gi=31'
seed kitty-second-half ';OK\033\\'
# Keys typed fast that only look like the start of a sequence.
seed esc-bracket-1-cr-e '\033[1\re'
seed 2-esc-bracket-3-cr-4-cr '2\033[3\r4\r'
seed esc-o-cr '\033O\r'
seed esc-bracket-question-cr '\033[?1;2\r'
seed lone-esc '\033'
seed esc-esc-esc '\033\033\033'
seed esc-a-esc '\033a\033'
seed esc-backslash '\033\\'
# Invalid UTF-8: cut, stray continuation, overlong, surrogate, beyond U+10FFFF.
seed utf8-invalid '\303(\240\241\342\202(\360(\214\274\377\376\300\200\355\240\200\364\220\200\200'
seed utf8-cut-end 'a\342\202'
seed utf8-in-csi '\033[1\303\244A'
# Strings take any byte but their terminators; CAN and SUB cancel.
seed osc-cr-lf-utf8 '\033]lFenster \303\274\r\n\033\\'
seed dcs-8bit-st '\220''1$r0m\234'
seed osc-8bit-bel '\23511;rgb:0/0/0\007'
seed pm-sos '\033^5\033\\\033Xab\033\\\236''5\234'
seed can-in-reply '\033[?63;1\0304'
seed sub-in-string '\033]lab\0325'
seed st-inside-utf8 '\033]l\303\234\033\\'
# Mouse reports, cut and whole; rxvt's Shift+End and a key right after it.
seed x10-cut '\033[M '
seed x10-high '\033[M \377\240e'
seed rxvt-shift-end-e '\033[8$e'
seed esc-bracket-e '\033[e\033[6s'
