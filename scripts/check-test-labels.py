#!/usr/bin/env python3
"""Checks that every test case ctest discovered in a GoogleTest program carries
all the labels the program was given in CMake (ov_test ... LABELS a b c).

Usage: check-test-labels.py <ctest> <build dir> <list: "program|label,label" per line>
"""
import json
import subprocess
import sys


def main():
    ctest, build, listing = sys.argv[1:4]
    wanted = {}
    with open(listing, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if not line:
                continue
            program, _, labels = line.partition("|")
            wanted[program] = [l for l in labels.split(",") if l]
    out = subprocess.run([ctest, "--test-dir", build, "--show-only=json-v1"],
                         check=True, capture_output=True, text=True).stdout
    tests = json.loads(out)["tests"]
    found = {program: 0 for program in wanted}
    faults = []
    for test in tests:
        command = test.get("command") or []
        programs = [c for c in command if c in wanted]
        if not programs:
            continue
        program = programs[0]
        found[program] += 1
        labels = []
        for prop in test.get("properties", []):
            if prop.get("name") == "LABELS":
                labels = prop.get("value") or []
        missing = [l for l in wanted[program] if l not in labels]
        if missing:
            faults.append(f"{test['name']}: lacks label(s) {', '.join(missing)} (has {labels})")
    for program, count in sorted(found.items()):
        if count == 0:
            faults.append(f"{program}: no test case was discovered")
    for fault in faults:
        print(fault)
    marked = sum(1 for p in wanted if len(wanted[p]) > 1)
    print(f"{len(wanted)} programs ({marked} with several labels), "
          f"{sum(found.values())} cases checked, {len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
