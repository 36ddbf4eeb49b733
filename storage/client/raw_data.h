// The raw data of reads, writes and the storage-group names, carried in pieces of the
// transport's size through the bound transport (net()).
#pragma once

#include <cstdint>

#include "krvnet.h"

namespace krv {

// After the read reply's header: receives the server's 2-byte total t and t data bytes into
// buffer, which holds count bytes. ioBuffer (KRV_IO_BUFFER_SIZE bytes) takes the first piece.
// Never places more than count bytes in buffer: a total above count, data beyond the total or
// a transport that reports more than it was asked for are failures. *total is set as soon as
// the first piece has arrived. A failure answers NETWORK_FAILURE through handleNetError.
std::uint16_t receiveReadData(NetConnection connection, std::uint16_t transportType, std::uint8_t* ioBuffer,
                              std::uint8_t* buffer, std::uint16_t count, std::uint16_t* total);

// After the write request: sends count bytes in pieces of at most KRV_IO_BUFFER_SIZE, each starting
// after what the transport reported as sent. A failure answers NETWORK_FAILURE through
// handleNetError.
std::uint16_t sendWriteData(NetConnection connection, const std::uint8_t* data, std::uint16_t count);

// After the storage-group count c > 0: receives c records of 36 bytes, in pieces of at most 65535
// bytes until all have arrived, into a new GlobalAlloc block (*block, freed with GlobalFree).
// KRV_NO_MEMORY when the block cannot be had (the records are received and dropped, so the
// connection stays in step); NETWORK_FAILURE through handleNetError, which terminates the
// transport, when a receive fails before all records have arrived.
std::uint16_t receiveStgGroupNames(NetConnection connection, std::uint16_t c, void** block);

}  // namespace krv
