#pragma once
// The values by which the update service tells its clients apart, none of which gives away
// anything about the machine: a random per-installation value, a keyed hash of the machine
// id, a random nonce per request, and HMAC-SHA-256.
#include <string>

// The installation's value: 32 lower-case hex digits kept in "<dataFolder>install-id",
// made on first use. Without a folder, or when the file cannot be written, the value is
// fresh for this run only.
std::string InstallValue(const std::string& dataFolder);

// The machine value: HMAC-SHA-256 keyed with the machine id over this program's own
// identifier, so the raw id never leaves the machine and other programs' hashes differ.
// Without a machine id, `fallback` (the installation's value) stands in for it.
std::string MachineValue(const std::string& machineId, const std::string& fallback);

// /etc/machine-id (else /var/lib/dbus/machine-id) without white space; "" when neither exists.
std::string ReadMachineId();

// 32 lower-case hex digits from the system's random source: fresh for each request.
std::string NewNonce();

// HMAC-SHA-256 of `message` keyed with `key`, as 64 lower-case hex digits.
std::string HmacSha256Hex(const std::string& key, const std::string& message);
