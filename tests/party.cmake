# The show's options, the unattended show and the extra keys, on the
# headless host.
tamrix_test(party_test drive)
