# SPDX-License-Identifier: GPL-3.0-or-later
# Runs Orca with its debug file written line by line, so that a test reads what Orca said as
# soon as it says it (Orca opens the file with the default buffer of 8 KB).
# Usage: python3 orca_line_buffered.py DEBUG_FILE [orca arguments...]
import builtins
import runpy
import subprocess
import sys

debug_file = sys.argv[1]
_open = builtins.open


def line_buffered_open(file, mode="r", buffering=-1, *args, **kwargs):
    if file == debug_file and "w" in mode:
        buffering = 1
    return _open(file, mode, buffering, *args, **kwargs)


builtins.open = line_buffered_open

# Orca 43 takes every process of the user named "orca" for another instance of itself, on
# whatever display and bus: it refuses to start beside one, and --replace kills them all (a
# test's, or the user's own screen reader). This one runs on the test's own display and bus,
# beside any other, and ends none of them.
_popen = subprocess.Popen


def popen_seeing_no_other_orca(args, *more, **options):
    if isinstance(args, str) and args.startswith("pgrep -u ") and args.endswith(" -x orca"):
        args = "true"
    return _popen(args, *more, **options)


subprocess.Popen = popen_seeing_no_other_orca
sys.argv = ["orca", "--debug-file", debug_file] + sys.argv[2:]
runpy.run_path("/usr/bin/orca", run_name="__main__")
