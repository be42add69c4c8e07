#!/bin/sh
# Runs a command and passes only when it ends with the expected exit code (not with a crash).
expected=$1
shift
"$@"
test $? -eq "$expected"
