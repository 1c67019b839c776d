// What a station's reader thread and its decoder share: a ring of one connection's content after
// another, and where the current connection has got to. The reader writes a connection's bytes,
// says when it is gone, and installs the next once the decoder is done with the last; the decoder
// reads as a StationByteSource. An ICY station's connections and an HLS station's runs of
// segments between discontinuities are both such connections.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "byte_ring.h"
#include "cancellation.h"
#include "net_byte_source.h"

namespace audioengine::net {

class BufferedStation : public StationByteSource {
 public:
  std::size_t read(void* buffer, std::size_t size) override;
  bool seekable() const override { return false; }
  bool seek(int64_t) override { return false; }
  int64_t tell() const override;
  int64_t size() const override { return -1; }
  void close() override;
  // The current connection's Content-Type.
  std::string contentType() const override;
  void openingDone() override;
  bool nextConnection() override;

  std::size_t bufferedBytes() const;
  // Of the current connection.
  std::size_t startBytes() const;
  // Connections made so far, the first one included.
  uint64_t connections() const;

 protected:
  // The first connection's: its Content-Type, and how much of it a first read waits for.
  // openDeadline bounds every read's wait until openingDone().
  BufferedStation(std::size_t capacity, std::string contentType, std::size_t startBytes,
                  Clock::time_point openDeadline);

  // Ends the current connection's transfer at once: a close, a failed open, the decoder giving up
  // on it. Called under the lock, from any thread.
  virtual void stopConnection() = 0;

  // The reader's side, from its thread only.

  // Waits until count bytes fit; false once the reader is to stop taking the connection's bytes
  // (the decoder is done with it, the station has ended or was closed).
  bool waitForRoom(std::size_t count);
  void write(const unsigned char* bytes, std::size_t count);
  // The connection is gone; reads drain what it sent. Waits, for a first connection, until its
  // decoder has opened or the open's deadline has passed. True when the next connection is to be
  // made.
  bool connectionGone();
  // The last connection whose decoder opened (1 for the first); 0 while none has. A decoder opens
  // on a connection's bytes when the last one's have been played, which may be after it dropped.
  uint64_t lastPlayedConnection() const;
  // Once the decoder is done with the old connection, makes the next the current one, with
  // replace run under the lock to swap what the reader reads from. False when closed.
  bool install(std::string contentType, std::size_t startBytes, const std::function<void()>& replace);
  // No connection will follow.
  void end();
  // Cut by close(): the reader's waits and attempts end with it.
  Cancellation& cancellation() { return cancellation_; }
  // Whether a connection's decoder has opened, waiting for the open's outcome until its deadline.
  bool openedInTime();
  // Runs f under the lock, as stopConnection() is.
  void underLock(const std::function<void()>& f);

 private:
  // Where the current connection has got to.
  enum class State {
    Starting,     // its first read waits for the start buffer
    Streaming,    // reads take what it has sent
    Over,         // it is gone: reads drain what it sent, then return 0
    HandingOver,  // nextConnection() waits: the decoder is done with it
    Ended,        // no connection will follow
    Closed,       // close(): every read ends at once
  };

  bool opening() const { return playedConnection_ == 0; }
  bool finished() const { return state_ == State::Ended || state_ == State::Closed; }
  bool gone() const { return state_ == State::Over || state_ == State::HandingOver; }

  const Clock::time_point openDeadline_;
  Cancellation cancellation_;

  mutable std::mutex mutex_;
  std::condition_variable audioArrived_;  // and every change of connection
  std::condition_variable spaceFreed_;    // and a call for the next connection
  std::string contentType_;
  std::size_t startBytes_;
  ByteRing ring_;
  std::size_t roomWanted_ = 1;  // what the reader waits to fit
  State state_ = State::Starting;
  uint64_t connections_ = 1;
  // The last connection whose decoder opened (openingDone()); 0 while the stream is opening.
  uint64_t playedConnection_ = 0;
  int64_t delivered_ = 0;
};

}  // namespace audioengine::net
