# shellcheck shell=bash
# The Windows archive and its Authenticode signature, for scripts/sign-release,
# scripts/check-signed-download, scripts/check-windows-x86 and the tests.
# Sourced by bash; each function says what went wrong on standard error,
# named after the script that runs, and returns 1.
#
# The password of a PKCS#12 file is read from BRONTAVI_SIGNING_PASSWORD. It
# reaches openssl through its environment (-passin env:) and osslsigncode
# through a pipe (-readpass /dev/stdin), never on a command line.

# What appears on the download: the publisher's web address, and a
# description that Windows shows for the program.
signing_description="Brontavi_SET"
signing_url="https://harvendel.example/"

fail() {
    echo "$(basename "$0"): $*" >&2
    return 1
}

# Builds the 32-bit exe and packs the Windows archive as scripts/release does,
# into DIR; prints the archive's path.
pack_windows_archive() { # DIR
    scripts/build windows-x86 Brontavi_SET >&2
    (umask 022 && cpack -G ZIP --config build/windows-x86/CPackConfig.cmake -B "$1" >/dev/null)
    find "$1" -maxdepth 1 -name '*.zip' -print -quit
}

# The one Brontavi_SET.exe of a Windows archive, written to OUT.
archive_exe() { # ZIP OUT
    python3 - "$1" "$2" <<'EOF' || return 1
import sys, zipfile
name, out = sys.argv[1:]
try:
    with zipfile.ZipFile(name) as archive:
        [exe] = [member for member in archive.namelist() if member.endswith("/Brontavi_SET.exe")]
        data = archive.read(exe)
except (OSError, ValueError, zipfile.BadZipFile) as error:
    sys.exit(f"{name} is not a Windows archive of Brontavi_SET: {error}")
with open(out, "wb") as file:
    file.write(data)
EOF
}

# A copy of a Windows archive with EXE in place of its Brontavi_SET.exe: the
# same members in the same order, with the same dates, fields and modes.
archive_with_exe() { # ZIP EXE OUT
    python3 - "$@" <<'EOF'
import sys, zipfile
source, exe, out = sys.argv[1:]
with open(exe, "rb") as file:
    program = file.read()
with zipfile.ZipFile(source) as old, zipfile.ZipFile(out, "w") as new:
    for member in old.infolist():
        data = program if member.filename.endswith("/Brontavi_SET.exe") else old.read(member)
        new.writestr(member, data, compress_type=member.compress_type)
EOF
}

# The members of the download that are not the build's, one a line, the exe
# aside: each named with what is wrong with it (a member the build does not
# have, one the download lacks, or other bytes).
archive_differences() { # BUILT.zip DOWNLOAD.zip
    python3 - "$1" "$2" <<'EOF'
import sys, zipfile
built, download = (zipfile.ZipFile(name) for name in sys.argv[1:])
built_names, download_names = set(built.namelist()), set(download.namelist())
for name in sorted(built_names | download_names):
    if name.endswith("/Brontavi_SET.exe"):
        continue
    if name not in built_names:
        print(f"{name} (not in this build)")
    elif name not in download_names:
        print(f"{name} (missing from the download)")
    elif built.read(name) != download.read(name):
        print(f"{name} (other bytes)")
EOF
}

# Runs openssl pkcs12 on P12 with the password, as a modern file or, that
# failing, as one made with the legacy ciphers that older tools still use.
pkcs12() { # P12 OPTION...
    local p12=$1
    shift
    openssl pkcs12 -in "$p12" -passin env:BRONTAVI_SIGNING_PASSWORD "$@" 2>/dev/null ||
        openssl pkcs12 -legacy -in "$p12" -passin env:BRONTAVI_SIGNING_PASSWORD "$@" 2>/dev/null
}

# Refuses a PKCS#12 file that the password does not open, that holds no key,
# or whose certificate is not valid now or not for code signing; writes the
# certificate to OUT.
signing_check_certificate() { # P12 OUT
    local p12=$1 out=$2 use not_after not_before
    [ -f "$p12" ] || fail "no such file: $p12" || return 1
    [ -n "${BRONTAVI_SIGNING_PASSWORD+set}" ] || fail "no password for $p12" || return 1
    pkcs12 "$p12" -noout ||
        fail "the password does not open $p12, or it is not a PKCS#12 file" || return 1
    pkcs12 "$p12" -nocerts -nodes | grep -q -- "-----BEGIN .*PRIVATE KEY-----" ||
        fail "$p12 holds no private key" || return 1
    pkcs12 "$p12" -nokeys -clcerts | openssl x509 -out "$out" 2>/dev/null ||
        fail "$p12 holds no certificate for its key" || return 1
    not_after=$(openssl x509 -in "$out" -noout -enddate | cut -d= -f2)
    not_before=$(openssl x509 -in "$out" -noout -startdate | cut -d= -f2)
    openssl x509 -in "$out" -noout -checkend 0 >/dev/null ||
        fail "the certificate in $p12 expired on $not_after" || return 1
    [ "$(date -d "$not_before" +%s)" -le "$(date +%s)" ] ||
        fail "the certificate in $p12 is not valid before $not_before" || return 1
    use=$(openssl x509 -in "$out" -noout -ext extendedKeyUsage 2>/dev/null | sed -n '2,$p' | tr -s ' ')
    case $use in
        *"Code Signing"*) ;;
        *) fail "the certificate in $p12 is not for code signing (its extended key usage:${use:- none})" || return 1 ;;
    esac
}

# Signs EXE with P12's key and certificate into OUT: Authenticode, SHA-256,
# the description and web address above, and a time stamp from TIMESTAMP_URL
# where one is given.
signing_sign() { # P12 EXE OUT [TIMESTAMP_URL]
    local said
    if ! said=$(printf '%s' "$BRONTAVI_SIGNING_PASSWORD" |
        osslsigncode sign -pkcs12 "$1" -readpass /dev/stdin -h sha256 \
            -n "$signing_description" -i "$signing_url" ${4:+-ts "$4"} -in "$2" -out "$3" 2>&1); then
        rm -f "$3"
        fail "osslsigncode could not sign $2: $(printf '%s\n' "$said" | grep -v '^Succeeded$' | tail -n 3)"
        return 1
    fi
}

# The signature a signed EXE carries, alone, into OUT: DER PKCS#7, as
# osslsigncode 2.9 extracts it. (2.5 extracts the PE's WIN_CERTIFICATE
# entry, an 8-byte header and padding around the same DER.)
signing_extract() { # EXE OUT
    osslsigncode extract-signature -in "$1" -out "$2.extracted" >/dev/null 2>&1 || return 1
    python3 - "$2.extracted" "$2" <<'EOF'
import struct, sys
extracted, out = sys.argv[1:]
with open(extracted, "rb") as file:
    data = file.read()
if data[:1] != b"\x30" and len(data) > 8 and struct.unpack("<HH", data[4:8]) == (0x0200, 0x0002):
    data = data[8:struct.unpack("<I", data[:4])[0]]
# The DER's own length (a SEQUENCE of long form): no padding after it.
if data[:1] != b"\x30" or not 0x81 <= data[1] <= 0x84:
    sys.exit(f"{extracted}: not a PKCS#7 signature")
count = data[1] - 0x80
with open(out, "wb") as file:
    file.write(data[:2 + count + int.from_bytes(data[2:2 + count], "big")])
EOF
    local status=$?
    rm -f "$2.extracted"
    return $status
}

# The certificates a detached signature (DER PKCS#7) carries, as PEM, into
# OUT: what osslsigncode 2.9 is given to check against, as it attaches or
# verifies nothing where it finds no trusted certificates at all (the
# system's, on a machine without ca-certificates). Its verdict on the chain
# is never asked: the bytes are what tell.
signing_certificates() { # SIGNATURE OUT
    openssl pkcs7 -inform DER -in "$1" -print_certs -out "$2" 2>/dev/null
}

# SIGNATURE (DER PKCS#7) attached to EXE, into OUT. It is handed over as
# PEM, which every osslsigncode attaches alike.
signing_attach() { # SIGNATURE EXE OUT
    rm -f "$3"
    openssl pkcs7 -inform DER -in "$1" -outform PEM -out "$3.pem" 2>/dev/null &&
        signing_certificates "$1" "$3.certificates.pem" &&
        osslsigncode attach-signature -sigin "$3.pem" -CAfile "$3.certificates.pem" \
            -in "$2" -out "$3" >/dev/null 2>&1
    rm -f "$3.pem" "$3.certificates.pem"
    [ -s "$3" ] || fail "the signature $1 cannot be attached to $2"
}

# Who made a detached signature: "signed by SUBJECT (issued by ISSUER)",
# each name as "CN = ..., O = ..." whatever openssl's own default (OpenSSL
# 3.0 prints "CN = ...", 3.5 "CN=...").
signing_signer() { # SIGNATURE
    local certificates names="" pem="" line
    certificates=$(openssl pkcs7 -inform DER -in "$1" -print_certs 2>/dev/null) || return 1
    while IFS= read -r line; do
        case $line in -----BEGIN\ CERTIFICATE-----) pem="" ;; esac
        pem="$pem$line
"
        case $line in
            -----END\ CERTIFICATE-----)
                names="$names$(printf '%s' "$pem" |
                    openssl x509 -noout -subject -issuer -nameopt oneline,-esc_msb)
" || return 1
                ;;
        esac
    done <<<"$certificates"
    # The signer's is the one certificate that issued none of the others.
    printf '%s' "$names" | awk '
        /^subject=/ { subject[++n] = substr($0, 9) }
        /^issuer=/ { issuer[n] = substr($0, 8); issued[substr($0, 8)] = 1 }
        END { for (i = 1; i <= n; i++) if (!(subject[i] in issued) || n == 1) { print "signed by " subject[i] " (issued by " issuer[i] ")"; exit } }'
}
