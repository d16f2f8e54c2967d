// Feeds arbitrary objects, selectors, scopes, elements, sizes, qualifiers and data to the property entry
// points; every call must answer with a status code.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "NullHost.h"
#include "vexilo/microphone/DriverInterface.h"

namespace {

using namespace vexilo::microphone;

// Reads fields off the input, zeros once it runs out.
class Input {
  public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    // Copies up to sizeof(T) bytes from the input; the bytes it cannot fill stay zero. offset_
    // stops at size_, so every later call returns zero.
    template <class T>
    T take() {
        T value{};
        const std::size_t count = std::min(sizeof(T), size_ - offset_);
        if (count > 0) {
            std::memcpy(&value, data_ + offset_, count);
        }
        offset_ += count;
        return value;
    }
    // Always returns exactly `count` bytes, with zeros after whatever input was left.
    std::vector<std::uint8_t> bytes(std::size_t count) {
        std::vector<std::uint8_t> result(count);
        const std::size_t available = std::min(count, size_ - offset_);
        if (available > 0) {
            std::memcpy(result.data(), data_ + offset_, available);
        }
        offset_ += available;
        return result;
    }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t offset_ = 0;
};

// Selectors the driver serves, so that most inputs reach a table rather than stop at "unknown".
constexpr FourCharCode kSelectors[] = {
    fourCharCode("bcls"), fourCharCode("clas"), fourCharCode("stdv"), fourCharCode("lnam"),
    fourCharCode("lmod"), fourCharCode("lmak"), fourCharCode("ownd"), fourCharCode("iden"),
    fourCharCode("snum"), fourCharCode("fwvn"), fourCharCode("cust"), fourCharCode("ctrl"),
    fourCharCode("lchn"), fourCharCode("box#"), fourCharCode("uidb"), fourCharCode("dev#"),
    fourCharCode("uidd"), fourCharCode("rsrc"), fourCharCode("PCst"), fourCharCode("buid"),
    fourCharCode("tran"), fourCharCode("bhau"), fourCharCode("bxon"), fourCharCode("bdv#"),
    fourCharCode("uid "), fourCharCode("muid"), fourCharCode("akin"), fourCharCode("goin"),
    fourCharCode("dflt"), fourCharCode("ltnc"), fourCharCode("stm#"), fourCharCode("nsrt"),
    fourCharCode("nsr#"), fourCharCode("icon"), fourCharCode("dch2"), fourCharCode("srnd"),
    fourCharCode("ring"), fourCharCode("sact"), fourCharCode("sdir"), fourCharCode("sfmt"),
    fourCharCode("pft "), fourCharCode("sfma"), fourCharCode("pfta"), fourCharCode("cscp"),
    fourCharCode("celm"), fourCharCode("lcsv"), fourCharCode("lcdv"), fourCharCode("lcdr"),
    fourCharCode("lcsd"), fourCharCode("lcds"), fourCharCode("bcvl"), fourCharCode("scai"),
    fourCharCode("scci"), fourCharCode("scin"),
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Both statics are set up once per process. The driver is created and initialized a single
    // time, so state that one input sets carries over to the inputs that follow.
    static const vexilo::microphone::testing::NullHost host;
    static const auto driver = [] {
        auto reference = static_cast<AudioServerPlugInDriverRef>(
            VexiloMicrophone_Create(nullptr, kAudioServerPlugInTypeUUID));
        (*reference)->initialize(reference, &host);
        return reference;
    }();
    Input input(data, size);
    const auto call = input.take<std::uint8_t>();
    // Object ids 0 to 15 cover the unknown object 0, the declared objects 1 to 12 and a few ids
    // that do not exist.
    const auto object = static_cast<AudioObjectID>(input.take<std::uint8_t>() % 16);
    const auto pick = input.take<std::uint8_t>();
    AudioObjectPropertyAddress address;
    // A pick byte below the table's size chooses a selector the driver serves. Any other pick
    // reads four more bytes as a raw selector.
    address.selector = pick < std::size(kSelectors) ? kSelectors[pick] : input.take<std::uint32_t>();
    address.scope = input.take<std::uint32_t>();
    address.element = input.take<std::uint8_t>();
    // Qualifiers are 0 to 23 bytes and data 0 to 71 bytes. Because bytes() pads with zeros, each
    // buffer is exactly the size the driver is told.
    const auto qualifierSize = static_cast<std::uint32_t>(input.take<std::uint8_t>() % 24);
    const std::vector<std::uint8_t> qualifier = input.bytes(qualifierSize);
    const auto dataSize = static_cast<std::uint32_t>(input.take<std::uint8_t>() % 72);
    std::vector<std::uint8_t> buffer = input.bytes(dataSize);
    // The buffer gets at least one byte, so data() points at storage even when the driver is told
    // the size is 0.
    buffer.resize(std::max<std::size_t>(buffer.size(), 1));
    // A zero-sized qualifier is passed as a null pointer rather than as a pointer to empty
    // storage.
    const void* qualifierBytes = qualifierSize == 0 ? nullptr : qualifier.data();

    // call % 5 picks the entry point: 0 to 3 are the four readers, and 4 is setPropertyData.
    switch (call % 5) {
        case 0:
            (*driver)->hasProperty(driver, object, 0, &address);
            break;
        case 1: {
            bool settable = false;
            (*driver)->isPropertySettable(driver, object, 0, &address, &settable);
            break;
        }
        case 2: {
            std::uint32_t answered = 0;
            (*driver)->getPropertyDataSize(driver, object, 0, &address, qualifierSize, qualifierBytes,
                                           &answered);
            break;
        }
        case 3: {
            std::uint32_t answered = 0;
            // When the answer is exactly one property object reference, it is released so that
            // references do not pile up across runs. isPropertyObject is checked first, because
            // arbitrary bytes of that size may not be an object.
            if ((*driver)->getPropertyData(driver, object, 0, &address, qualifierSize, qualifierBytes,
                                           dataSize, &answered, buffer.data()) == 0 &&
                answered == sizeof(PropertyObjectRef) &&
                isPropertyObject(*reinterpret_cast<PropertyObjectRef*>(buffer.data()))) {
                releaseObject(*reinterpret_cast<PropertyObjectRef*>(buffer.data()));
            }
            break;
        }
        default:
            (*driver)->setPropertyData(driver, object, 0, &address, qualifierSize, qualifierBytes, dataSize,
                                       buffer.data());
            break;
    }
    return 0;
}
