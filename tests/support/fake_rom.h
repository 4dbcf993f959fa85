#pragma once
// A scripted loader behind a FakePort: answers SYNC and register reads from a table and
// records register writes; anything else gets a success answer unless told otherwise.

#include <map>
#include <memory>
#include <optional>
#include <set>

#include "support/fake_port.h"

namespace tovask::testing {

struct FakeRom {
  explicit FakeRom(std::size_t status_bytes = 2) : status(status_bytes, 0) {
    port->responder = [this](const Bytes& req) { return answer(req); };
  }

  std::vector<Bytes> answer(const Bytes& req) {
    if (req.size() < 8 || req[0] != 0x00) return {};
    const std::uint8_t op = req[1];
    ops.push_back(op);
    if (silent) return {};
    if (op == 0x08) {
      if (sync_failures > 0) {
        --sync_failures;
        return {};
      }
      return std::vector<Bytes>(8, FakePort::response(0x08, 0, status));
    }
    if (op == 0x0A) {
      const std::uint32_t addr = get_u32le(req, 8);
      return {FakePort::response(0x0A, regs.count(addr) ? regs[addr] : 0, status)};
    }
    if (op == 0x09) {
      const std::uint32_t addr = get_u32le(req, 8);
      if (silent_from_write_to == addr) {
        silent = true;
        return {};
      }
      if (refused_writes.count(addr)) return {FakePort::response(0x09, 0, refusal())};
      writes.emplace_back(addr, get_u32le(req, 12));
      return {FakePort::response(0x09, 0, status)};
    }
    if (auto it = late.find(op); it != late.end()) {
      for (auto& p : it->second) port->feed_packet_late(p);
    }
    if (auto it = extra.find(op); it != extra.end()) return it->second;
    return {FakePort::response(op, 0, status)};
  }

  // A failing status of the loader's length (result 0x05).
  Bytes refusal() const {
    Bytes failed(status.size(), 0);
    failed[0] = 1;
    if (failed.size() > 1) failed[1] = 0x05;
    return failed;
  }

  std::shared_ptr<FakePort> port = std::make_shared<FakePort>();
  Bytes status;
  std::map<std::uint32_t, std::uint32_t> regs;
  std::map<std::uint8_t, std::vector<Bytes>> extra;  // canned answers per opcode
  std::map<std::uint8_t, std::vector<Bytes>> late;   // frames that follow after a time-out
  std::vector<std::pair<std::uint32_t, std::uint32_t>> writes;  // the register writes answered with success
  std::vector<std::uint8_t> ops;
  std::set<std::uint32_t> refused_writes;            // register writes answered with a failure
  std::optional<std::uint32_t> silent_from_write_to;  // a write here goes unanswered, and so does all after it
  int sync_failures = 0;
  bool silent = false;
};

}  // namespace tovask::testing
