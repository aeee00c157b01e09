#pragma once

// The ESP link's message library: fields and records, payloads, frames,
// serializer, deserializer and CRC-32.
#include "Deserializer.h"
#include "EspCrc32.h"
#include "MessageFrame.h"
#include "Payloads.h"
#include "ProtoApi.h"
#include "Serializer.h"
