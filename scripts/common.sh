# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by the scripts that build: they are run as yourself and ask sudo only for packages.

# Under sudo, the build folder and the app's settings would belong to root, and the next run
# as yourself could not write them.
refuse_sudo() {
    if [ "$(id -u)" -eq 0 ] && [ -n "${SUDO_USER:-}" ] && [ "$(stat -c %u .)" -ne 0 ]; then
        echo "$1: run it as yourself, without sudo: it asks sudo itself to install packages" >&2
        exit 1
    fi
}
