// One owner per FFmpeg object, each freed by its own release function: copies are impossible,
// a move empties the source.
#pragma once

#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace codec {

// Deleter for FFmpeg's "free and null the pointer" functions: void f(T**).
template <typename T, void (*Free)(T**)>
struct FreeByAddress {
  void operator()(T* p) const { Free(&p); }
};

using CodecContextPtr = std::unique_ptr<AVCodecContext, FreeByAddress<AVCodecContext, avcodec_free_context>>;
using FramePtr = std::unique_ptr<AVFrame, FreeByAddress<AVFrame, av_frame_free>>;
using PacketPtr = std::unique_ptr<AVPacket, FreeByAddress<AVPacket, av_packet_free>>;
using ParametersPtr = std::unique_ptr<AVCodecParameters, FreeByAddress<AVCodecParameters, avcodec_parameters_free>>;
using BufferPoolPtr = std::unique_ptr<AVBufferPool, FreeByAddress<AVBufferPool, av_buffer_pool_uninit>>;

struct ScalerFree {
  void operator()(SwsContext* c) const { sws_freeContext(c); }
};
using ScalerPtr = std::unique_ptr<SwsContext, ScalerFree>;

// A scaler from one picture size and format to another with its flags and thread count set,
// not yet initialised (sws_init_context), so that the caller may set more first; null without
// memory.
inline ScalerPtr NewScaler(int srcWidth, int srcHeight, AVPixelFormat src, int dstWidth, int dstHeight,
                           AVPixelFormat dst, int flags, int threads) {
  ScalerPtr scaler(sws_alloc_context());
  if (!scaler) return scaler;
  SwsContext* s = scaler.get();
  av_opt_set_int(s, "srcw", srcWidth, 0);
  av_opt_set_int(s, "srch", srcHeight, 0);
  av_opt_set_int(s, "src_format", src, 0);
  av_opt_set_int(s, "dstw", dstWidth, 0);
  av_opt_set_int(s, "dsth", dstHeight, 0);
  av_opt_set_int(s, "dst_format", dst, 0);
  av_opt_set_int(s, "sws_flags", flags, 0);
  av_opt_set_int(s, "threads", threads, 0);
  return scaler;
}

}  // namespace codec
