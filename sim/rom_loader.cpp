/*
 * Answers the ROM loader's serial commands. handle finds the opcode in HANDLERS, checks that this
 * chip family serves it, that the request's length fields agree and that the data has the
 * handler's fixed size, then runs the handler. Each handler returns a RomAnswer (value, payload,
 * error, copies, what follows), and packets turns it into response packets with the profile's
 * status bytes. RAM loads go through _ram and flash writes through _writer, and reset clears both
 * sessions.
 */
#include "sim/rom_loader.h"

#include <algorithm>
#include <array>

#include "engine/common/md5.h"
#include "protocol/loader_protocol.h"

namespace tovask::sim {

namespace {

// One sync request is answered with this many identical packets.
constexpr unsigned SYNC_ANSWERS = 8;
// Both baud bounds are inclusive.
constexpr std::uint32_t MIN_BAUD = 300;
constexpr std::uint32_t MAX_BAUD = 5000000;
constexpr std::size_t BLOCK_HEADER_BYTES = LOADER_BLOCK_HEADER_SIZE;
// A flash begin of 20 bytes ends in a word asking for an encrypted write. The board models no
// flash encryption: it refuses those as a ROM refuses what it cannot do. UNCONFIRMED which
// code a real ROM answers (one without flash encryption enabled).
constexpr RomError ENCRYPTED_WRITE_REFUSED = RomError::failed;
// Index of the encrypted-write word, the fifth data word at byte 16.
constexpr std::size_t ENCRYPTED_WORD = 4;

// Opcodes every ROM loader serves; a family's profile adds its own (and the security
// information, when it has an answer for it).
constexpr std::array<std::uint8_t, 11> COMMON_OPCODES{
    LOADER_OP_FLASH_BEGIN, LOADER_OP_FLASH_DATA, LOADER_OP_FLASH_END, LOADER_OP_MEM_BEGIN,    LOADER_OP_MEM_END,
    LOADER_OP_MEM_DATA,    LOADER_OP_SYNC,       LOADER_OP_WRITE_REG, LOADER_OP_READ_REG,     LOADER_OP_SPI_SET_PARAMS,
    LOADER_OP_SPI_ATTACH};

const Bytes& sync_pattern() {
  // Built once: the lead bytes, then the fill byte repeated; a sync must match it exactly.
  static const Bytes pattern = [] {
    Bytes p{LOADER_SYNC_LEAD};
    p.insert(p.end(), LOADER_SYNC_FILL_SIZE, LOADER_SYNC_FILL);
    return p;
  }();
  return pattern;
}

RomAnswer fail(RomError error) {
  RomAnswer answer;
  answer.error = error;
  return answer;
}

// Called with no argument, it gives a plain success answer.
RomAnswer done(RomError error = RomError::none) { return fail(error); }

// The 16-byte header of a data block (length, sequence, two zero words) and its data.
struct DataBlock {
  std::uint32_t seq;
  ByteView data;
};

std::optional<DataBlock> data_block(const Request& r) {
  // Data after the 16-byte header must match the declared length exactly: a length of 0x400 needs
  // 0x410 data bytes.
  if (r.data.size() < BLOCK_HEADER_BYTES) return std::nullopt;
  std::uint32_t length = data_word(r, 0);
  ByteView data = ByteView(r.data).subspan(BLOCK_HEADER_BYTES);
  if (length != data.size()) return std::nullopt;
  // Word 1 is the sequence number; words 2 and 3 are not read.
  return DataBlock{data_word(r, 1), data};
}

}  // namespace

// A size of 0 means the length varies and the handler checks it itself.
const RomLoader::Handler RomLoader::HANDLERS[] = {
    {LOADER_OP_SYNC, LOADER_SYNC_SIZE, &RomLoader::_sync},
    {LOADER_OP_READ_REG, 4, &RomLoader::_read_reg},
    {LOADER_OP_WRITE_REG, 0, &RomLoader::_write_reg},
    {LOADER_OP_MEM_BEGIN, 16, &RomLoader::_mem_begin},
    {LOADER_OP_MEM_DATA, 0, &RomLoader::_mem_data},
    {LOADER_OP_MEM_END, 8, &RomLoader::_mem_end},
    {LOADER_OP_FLASH_BEGIN, 0, &RomLoader::_flash_begin},
    {LOADER_OP_FLASH_DATA, 0, &RomLoader::_flash_data},
    {LOADER_OP_FLASH_END, 4, &RomLoader::_flash_end},
    {LOADER_OP_FLASH_DEFL_BEGIN, 0, &RomLoader::_flash_defl_begin},
    {LOADER_OP_FLASH_DEFL_DATA, 0, &RomLoader::_flash_defl_data},
    {LOADER_OP_FLASH_DEFL_END, 4, &RomLoader::_flash_defl_end},
    {LOADER_OP_SPI_SET_PARAMS, 24, &RomLoader::_spi_set_params},
    {LOADER_OP_SPI_ATTACH, 8, &RomLoader::_spi_attach},
    {LOADER_OP_CHANGE_BAUDRATE, 8, &RomLoader::_change_baud},
    {LOADER_OP_SPI_FLASH_MD5, 16, &RomLoader::_flash_md5},
    {LOADER_OP_GET_SECURITY_INFO, 0, &RomLoader::_security_info},
};

RomLoader::RomLoader(const ChipProfile& profile, ChipBus& bus, FlashChip& flash)
    : _profile(profile), _bus(bus), _flash(flash), _ram(bus), _writer(profile, flash) {}

bool RomLoader::serves(std::uint8_t op) const {
  auto in = [op](const auto& list) { return std::find(list.begin(), list.end(), op) != list.end(); };
  // Security information is served only when the profile has an answer, whatever its extra opcode
  // list holds.
  if (op == LOADER_OP_GET_SECURITY_INFO) return _profile.rom_security_info.has_value();
  return in(COMMON_OPCODES) || in(_profile.rom_extra_opcodes);
}

RomAnswer RomLoader::handle(const Request& request) {
  const Handler* handler = std::find_if(std::begin(HANDLERS), std::end(HANDLERS),
                                        [&](const Handler& h) { return h.op == request.op; });
  // An opcode in the table that this family does not serve is refused like an unknown one.
  if (handler == std::end(HANDLERS) || !serves(request.op)) return fail(RomError::invalid_message);
  if (!request.length_matches()) return fail(RomError::invalid_message);
  if (handler->data_bytes != 0 && request.data.size() != handler->data_bytes) return fail(RomError::invalid_message);
  return (this->*handler->run)(request);
}

Bytes RomLoader::_status(RomError error) const {
  // The status is 2 or 4 bytes as the profile says; an error sets the first byte to 1 and the
  // second to its code, leaving the rest zero.
  Bytes status(_profile.rom_status_bytes, 0);
  if (error != RomError::none) {
    status[0] = 0x01;
    status[1] = static_cast<std::uint8_t>(error);
  }
  return status;
}

std::vector<Bytes> RomLoader::packets(std::uint8_t op, const RomAnswer& answer) const {
  Bytes packet = build_response(op, answer.value, answer.payload, _status(answer.error));
  // Every copy is the same packet; most answers have one copy and a sync has eight.
  return std::vector<Bytes>(answer.copies, packet);
}

Bytes RomLoader::failure_packet(std::uint8_t op, RomError error) const {
  return build_response(op, 0, {}, _status(error));
}

void RomLoader::reset() {
  _ram.reset();
  _writer.reset();
}

RomAnswer RomLoader::_sync(const Request& r) {
  // A wrong pattern gets a single failure answer.
  if (r.data != sync_pattern()) return fail(RomError::invalid_message);
  RomAnswer answer;
  answer.copies = SYNC_ANSWERS;
  return answer;
}

RomAnswer RomLoader::_read_reg(const Request& r) {
  RomAnswer answer;
  // Word 0 is read as an address on the bus, with no range check here.
  answer.value = _bus.read_word(data_word(r, 0));
  return answer;
}

RomAnswer RomLoader::_write_reg(const Request& r) {
  // One or more writes of four words each: address, value, mask, delay.
  if (r.data.empty() || r.data.size() % 16 != 0) return fail(RomError::invalid_message);
  for (std::size_t i = 0; i < r.data.size() / 16; ++i)
    _bus.write_word(data_word(r, 4 * i), data_word(r, 4 * i + 1), data_word(r, 4 * i + 2));
  return done();
}

RomAnswer RomLoader::_mem_begin(const Request& r) {
  return done(_ram.begin(data_word(r, 0), data_word(r, 1), data_word(r, 2), data_word(r, 3)));
}

RomAnswer RomLoader::_mem_data(const Request& r) {
  auto block = data_block(r);
  if (!block) return fail(RomError::invalid_message);
  if (r.checksum != block_checksum(block->data)) return fail(RomError::bad_checksum);
  return done(_ram.block(block->seq, block->data));
}

RomAnswer RomLoader::_mem_end(const Request& r) {
  _ram.end();
  RomAnswer answer;
  // Word 0 of zero asks to run the loaded code: it starts only if _ram holds the entry address,
  // otherwise the chip crashes. The entry is recorded either way.
  if (data_word(r, 0) == 0) answer.after = _ram.loaded(data_word(r, 1)) ? AfterAnswer::start_stub : AfterAnswer::crash;
  answer.entry = data_word(r, 1);
  return answer;
}

RomError RomLoader::_check_flash_begin(const Request& r) const {
  if (r.data.size() != _profile.rom_flash_begin_bytes) return RomError::invalid_message;
  // Only a 20-byte begin has a fifth word; a nonzero one is refused before anything is erased.
  if (r.data.size() > 4 * ENCRYPTED_WORD && data_word(r, ENCRYPTED_WORD) != 0) return ENCRYPTED_WRITE_REFUSED;
  return RomError::none;
}

RomAnswer RomLoader::_flash_begin(const Request& r) {
  if (RomError error = _check_flash_begin(r); error != RomError::none) return fail(error);
  // The words are erase size, block count, block size and offset.
  return done(_writer.begin(data_word(r, 0), data_word(r, 1), data_word(r, 2), data_word(r, 3)));
}

RomAnswer RomLoader::_flash_data(const Request& r) {
  auto block = data_block(r);
  if (!block) return fail(RomError::invalid_message);
  // The checksum covers the data only, and a bad one leaves the writer's session and expected
  // sequence unchanged.
  if (r.checksum != block_checksum(block->data)) return fail(RomError::bad_checksum);
  return done(_writer.block(block->seq, block->data));
}

RomAnswer RomLoader::_flash_end(const Request&) {
  // Either end word leaves the loader: 0 reboots into the firmware, 1 jumps to it.
  _writer.end();
  RomAnswer answer;
  answer.after = AfterAnswer::start_application;
  return answer;
}

RomAnswer RomLoader::_flash_defl_begin(const Request& r) {
  if (RomError error = _check_flash_begin(r); error != RomError::none) return fail(error);
  // For the compressed form word 0 is the uncompressed write size, which is both erased and
  // enforced.
  return done(_writer.compressed_begin(data_word(r, 0), data_word(r, 1), data_word(r, 2), data_word(r, 3)));
}

RomAnswer RomLoader::_flash_defl_data(const Request& r) {
  auto block = data_block(r);
  if (!block) return fail(RomError::invalid_message);
  if (r.checksum != block_checksum(block->data)) return fail(RomError::bad_checksum);
  return done(_writer.compressed_block(block->seq, block->data));
}

// Ends like the plain write and leaves the loader the same way.
RomAnswer RomLoader::_flash_defl_end(const Request& r) { return _flash_end(r); }

RomAnswer RomLoader::_spi_set_params(const Request& r) {
  // The geometry only configures the ROM's own flash routines; the emulated chip keeps its size.
  if (data_word(r, 1) == 0) return fail(RomError::invalid_message);
  return done();
}

// Attach always succeeds and changes nothing.
RomAnswer RomLoader::_spi_attach(const Request&) { return done(); }

RomAnswer RomLoader::_change_baud(const Request& r) {
  std::uint32_t baud = data_word(r, 0);
  // An out-of-range rate is refused, and the rate is left as it was.
  if (baud < MIN_BAUD || baud > MAX_BAUD) return fail(RomError::failed);
  RomAnswer answer;
  // The new rate travels in the answer.
  answer.new_baud = baud;
  return answer;
}

RomAnswer RomLoader::_flash_md5(const Request& r) {
  std::uint32_t addr = data_word(r, 0);
  std::uint32_t size = data_word(r, 1);
  // A range that does not fit the chip fails with flash_read; the payload is the digest's hex
  // text.
  if (!_flash.contains(addr, size)) return fail(RomError::flash_read);
  RomAnswer answer;
  answer.payload = to_bytes(md5_hex(_flash.read(addr, size)));
  return answer;
}

RomAnswer RomLoader::_security_info(const Request& r) {
  // The table gives size 0, so the empty-data rule is checked here.
  if (!r.data.empty()) return fail(RomError::invalid_message);
  const SecurityInfo& info = *_profile.rom_security_info;
  RomAnswer answer;
  // Layout: flags as a little-endian word, one byte of crypt count, the key purpose bytes, then
  // chip id and ECO version as little-endian words.
  answer.payload = pack_u32le({info.flags});
  answer.payload.push_back(info.flash_crypt_count);
  answer.payload.insert(answer.payload.end(), info.key_purposes.begin(), info.key_purposes.end());
  append(answer.payload, pack_u32le({info.chip_id, info.eco_version}));
  return answer;
}

}  // namespace tovask::sim
