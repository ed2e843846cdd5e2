// One owner per FFmpeg object, each freed by its own release function: copies are impossible,
// a move empties the source.
#pragma once

#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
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
using BufferPoolPtr = std::unique_ptr<AVBufferPool, FreeByAddress<AVBufferPool, av_buffer_pool_uninit>>;

struct ScalerFree {
  void operator()(SwsContext* c) const { sws_freeContext(c); }
};
using ScalerPtr = std::unique_ptr<SwsContext, ScalerFree>;

}  // namespace codec
