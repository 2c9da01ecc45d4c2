# The cases the unit builds are checked on, shared by check_unit_builds.sh.
# Sourced by bash; defines display_cases and form_cases.

# Japanese text in the three codes the display command takes; the literal is
# UTF-8, converted first, since the command has no UTF-8.
japanese=$'\xe6\xbc\xa2\xe5\xad\x97\xe3\x81\xa8\xe3\x81\x8b\xe3\x81\xaa\xef\xbd\xb1'  # 漢字とかなｱ
euc=$(printf '%s' "$japanese" | iconv -f UTF-8 -t EUC-JP)
sjis=$(printf '%s' "$japanese" | iconv -f UTF-8 -t SHIFT_JIS)
iso=$(printf '%s' "${japanese%$'\xef\xbd\xb1'}" | iconv -f UTF-8 -t ISO-2022-JP)
long_ascii=$(printf 'A%.0s' {1..600})
# 1 + 300 two-byte characters: the cut at 512 bytes splits one.
long_euc="A$(for _ in {1..300}; do printf '%s' "${euc:0:2}"; done)"

# The display command, render only: each case is one line of arguments for
# display_args (the unit has no device here, so every run that renders ends
# at the open with exit status 1).
display_case_count=18
display_args() {
  case $1 in
    0) args=() ;;
    1) args=(1) ;;
    2) args=(1 AB C) ;;
    3) args=(0 AB) ;;
    4) args=(3 AB) ;;
    5) args=("" AB) ;;
    6) args=(a AB) ;;
    7) args=(1 "Hello, World") ;;
    8) args=(2abc "ASCII text") ;;
    9) args=(1 "") ;;
    10) args=(1 "$euc") ;;
    11) args=(2 "$sjis") ;;
    12) args=(1 "$iso") ;;
    13) args=(1 "$long_ascii") ;;
    14) args=(1 "$long_euc") ;;
    15) args=(1 $'AB\xa4') ;;
    16) args=(2 '<b>"quoted" & \back\</b>') ;;
    17) args=(1 $'tab\there\x7f\x01') ;;
  esac
}

# The form handler: CONTENT_LENGTH ("-" for none), the body, the exit status
# of the display command's stand-in ("missing" for none on PATH).
form_case_count=15
form_case() {
  status=0
  case $1 in
    0) length=-; body='PORT=2&INPUT=x' ;;
    1) length=0; body='' ;;
    2) length=auto; body='PORT=2&INPUT=Hello+World%21' ;;
    3) length=auto; body='INPUT=abc&PORT=2' ;;
    4) length=auto; body='PORT=1&INPUT=PORT=2' ;;
    5) length=auto; body='PORT=2&INPUT=%41%4a%4A%zz%4g%2B%25%' ;;
    6) length=auto; body='PORT=1&INPUT=ab%00cd' ;;
    7) length=5000; body="PORT=2&INPUT=$(printf 'x%.0s' {1..4987})" ;;
    8) length=-5; body='PORT=2&INPUT=negative' ;;
    9) length=' +12abc'; body='PORT=2&INPUT=twelve' ;;
    10) length=auto; body='PORT=1&INPUT=<b>"x"</b>%26amp' ;;
    11) length=auto; body="PORT=2&INPUT=$(printf '%s' "$euc" | od -An -tx1 | tr -d ' \n' | sed 's/../%&/g')" ;;
    12) length=auto; body='PORT=1&INPUT=fails'; status=1 ;;
    13) length=auto; body='PORT=1&INPUT=nowhere'; status=missing ;;
    14) length=100; body='PORT=2&INPUT=short' ;;
  esac
  if [ "$length" = auto ]; then length=${#body}; fi
}
