/*
 * Plays the caller's side of the library's callbacks, with a client as the context that they all
 * share. input_of and output_of build the callback tables from the plan's flags, the input
 * callbacks move k.at through the data, and the output callbacks append to k.stream and k.preview.
 * A planned fault makes one call fail and records in the client which error code the conversion
 * must then return. The tables point to the client, so it must stay in place while the library may
 * call back.
 */
#include "api_client.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace morvel::fuzz {

namespace {

client& of(void* context) {
  return *static_cast<client*>(context);
}

// A call into the converter from its own callback is refused and changes nothing.
void try_reentering(client& k) {
  if (k.reentered) {
    return;
  }
  // Set before the calls below, so that the test runs once per client and not on every write.
  k.reentered = true;
  double before = 0;
  double after = 0;
  require(morvel_get_double(k.converter, MORVEL_GAIN_DB, &before) == 0, "a getter failed");
  // The refusals below must leave even the stored error code as it is.
  const int code = morvel_error_code(k.converter);
  require(morvel_set_int(k.converter, MORVEL_GAIN_DB, 6) == MORVEL_E_STATE &&
              morvel_reset(k.converter) == MORVEL_E_STATE &&
              morvel_finish(k.converter) == MORVEL_E_STATE,
          "a call from a callback was not refused");
  require(morvel_get_double(k.converter, MORVEL_GAIN_DB, &after) == 0 && after == before &&
              morvel_error_code(k.converter) == code,
          "a call from a callback changed the converter");
}

bool strikes(client& k, unsigned fault) {
  // The count goes up only in the callback that the fault names, since the first test cuts the
  // others short. With fault_at 0 the first call strikes, with 2 the third, and later calls pass
  // again.
  if (k.p->fault != fault || k.calls++ != k.p->fault_at) {
    return false;
  }
  k.struck = true;
  k.struck_code = fault == fault_stream    ? MORVEL_E_WRITE_STREAM
                  : fault == fault_preview ? MORVEL_E_WRITE_PREVIEW
                                           : MORVEL_E_CANCELLED;
  return true;
}

// The most stream bytes that the callbacks take: a full disk, past which a runaway decoding
// fails rather than runs out of time.
constexpr std::size_t stream_most = std::size_t{1} << 20;

int read_piece(void* context, unsigned char* dest, size_t count, size_t* got) {
  client& k = of(context);
  // At the end n is 0, and a successful read of 0 bytes tells the library so. With 10 bytes in
  // pieces of 4, large requests get 4, 4, 2 and then 0.
  std::size_t n = std::min(count, k.size - k.at);
  if (k.p->piece != 0) {
    n = std::min(n, k.p->piece);
  }
  // An empty input may have a null data pointer, which memcpy must not be given.
  if (n != 0) {
    std::memcpy(dest, k.data + k.at, n);
  }
  k.at += n;
  *got = n;
  return 0;
}

int skip_forward(void* context, unsigned long long count) {
  client& k = of(context);
  if ((k.p->flags & entry_skip_refused) != 0) {
    return ESPIPE;
  }
  // A skip past the end stops there. The minimum is taken in the wide type, so that a huge count
  // is not cut down before the compare.
  k.at += static_cast<std::size_t>(std::min<unsigned long long>(count, k.size - k.at));
  return 0;
}

int rewind_input(void* context) {
  of(context).at = 0;
  return 0;
}

int write_stream(void* context, const unsigned char* data, size_t count) {
  client& k = of(context);
  try_reentering(k);
  if (strikes(k, fault_stream)) {
    return EIO;
  }
  // The stream never grows past stream_most, so the subtraction cannot wrap. The full disk is
  // recorded like a planned fault, because the caller accepts a write error only when struck is
  // set.
  if (count > stream_most - k.stream.size()) {
    k.struck = true;
    k.struck_code = MORVEL_E_WRITE_STREAM;
    return ENOSPC;
  }
  k.stream.insert(k.stream.end(), data, data + count);
  return 0;
}

int write_preview(void* context, const unsigned char* data, size_t count) {
  client& k = of(context);
  if (strikes(k, fault_preview)) {
    return EIO;
  }
  k.preview.insert(k.preview.end(), data, data + count);
  return 0;
}

int rewrite_preview(void* context, unsigned long long offset, const unsigned char* data,
                    size_t count) {
  client& k = of(context);
  // The offset is tested first, which keeps the subtraction from wrapping; a rewrite may change
  // bytes but never lengthen the preview.
  require(offset <= k.preview.size() && count <= k.preview.size() - offset,
          "the preview was rewritten past what was written");
  std::copy(data, data + count, k.preview.begin() + static_cast<std::ptrdiff_t>(offset));
  return 0;
}

}  // namespace

int tell_progress(void* context, double done) {
  client& k = of(context);
  require(done >= 0 && done <= 1 && (k.progress.empty() || done >= k.progress.back()),
          "the progress went back or out of 0..1");
  // Equal shares may follow each other. The share is stored before the fault is tried, so a
  // cancelled call is kept too.
  k.progress.push_back(done);
  return strikes(k, fault_cancel) ? 1 : 0;
}

morvel_input input_of(client& k) {
  morvel_input input = MORVEL_INPUT_INIT;
  input.client = &k;
  input.read = read_piece;
  // A null callback tells the library that the input lacks the ability, whereas entry_skip_refused
  // offers a skip that then fails.
  input.skip = (k.p->flags & entry_no_skip) != 0 ? nullptr : skip_forward;
  input.rewind = (k.p->flags & entry_no_rewind) != 0 ? nullptr : rewind_input;
  // This bit is also entry_pledge, so a pushed plan that pledges its frames hides the length when
  // its stream is decoded through callbacks.
  input.length = (k.p->flags & entry_length_unknown) != 0 ? MORVEL_LENGTH_UNKNOWN : k.size;
  return input;
}

morvel_output output_of(client& k) {
  morvel_output output = MORVEL_OUTPUT_INIT;
  output.client = &k;
  output.write_stream = write_stream;
  output.write_preview = write_preview;
  output.rewrite_preview = (k.p->flags & entry_no_rewrite) != 0 ? nullptr : rewrite_preview;
  return output;
}

}  // namespace morvel::fuzz
