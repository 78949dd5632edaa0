/*
 * Adapts BaselineServer to the SoakTarget interface by passing start and stop straight on;
 * answersLikeVantor returns false, so a caller can tell that its replies differ from the
 * program's.
 */
#include "bench/soak/SoakTarget.h"

#include "bench/BaselineServer.h"

namespace {

class BaselineTarget : public SoakTarget
{
public:
    const char* name() const override { return "the load kit's baseline server"; }
    bool answersLikeVantor() const override { return false; }
    bool start(std::uint16_t port, std::string* error) override
    {
        return server.start(port, error);
    }
    void stop() override { server.stop(); }

private:
    BaselineServer server{800};
};

} // namespace

std::unique_ptr<SoakTarget> makeBaselineTarget()
{
    return std::make_unique<BaselineTarget>();
}
