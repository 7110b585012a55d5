package vex.client;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.sun.net.httpserver.HttpExchange;
import com.sun.net.httpserver.HttpServer;
import com.sun.net.httpserver.HttpsConfigurator;
import com.sun.net.httpserver.HttpsServer;
import java.io.IOException;
import java.io.OutputStream;
import java.net.Authenticator;
import java.net.InetAddress;
import java.net.InetSocketAddress;
import java.net.PasswordAuthentication;
import java.net.ProxySelector;
import java.net.ServerSocket;
import java.net.Socket;
import java.net.URI;
import java.nio.charset.StandardCharsets;
import java.nio.file.Path;
import java.security.KeyStore;
import java.security.cert.X509Certificate;
import java.util.Arrays;
import java.util.Base64;
import java.util.List;
import java.util.Map;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicInteger;
import javax.net.ssl.HostnameVerifier;
import javax.net.ssl.HttpsURLConnection;
import javax.net.ssl.KeyManagerFactory;
import javax.net.ssl.SSLContext;
import javax.net.ssl.SSLSocketFactory;
import javax.net.ssl.TrustManagerFactory;
import org.bouncycastle.tsp.TSPAlgorithms;
import org.bouncycastle.tsp.TimeStampRequestGenerator;
import org.bouncycastle.tsp.TimeStampResponse;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Tag;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.Timeout;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;
import org.junit.jupiter.params.provider.ValueSource;
import vex.jni.TestStore;

/** Time stamps over HTTP: what is sent, and what hostile and broken authorities answer. */
@Tag("client")
@Timeout(value = 5, unit = TimeUnit.MINUTES)
class HttpTimestampTest {
    private static final String REPLY_TYPE = "application/timestamp-reply";
    private static final String USER = "user";
    private static final String PASSWORD = "pass word";
    private static final String LOGIN = "Basic "
        + Base64.getEncoder().encodeToString((USER + ':' + PASSWORD).getBytes(StandardCharsets.US_ASCII));
    /** Long enough for an answer on a busy machine. */
    private static final long PATIENT = 120_000;
    private static final long IMPATIENT = 300;

    private static LocalAuthority authority;
    private static byte[] request;

    private final AtomicInteger asked = new AtomicInteger();
    private ExecutorService threads;
    private HttpServer server;

    @BeforeAll
    static void createAuthority() throws Exception {
        authority = new LocalAuthority();
        TimeStampRequestGenerator generator = new TimeStampRequestGenerator();
        generator.setCertReq(true);
        request = generator.generate(TSPAlgorithms.SHA256, new byte[32]).getEncoded();
    }

    @BeforeEach
    void startServer() throws Exception {
        threads = Executors.newCachedThreadPool();
        server = HttpServer.create(new InetSocketAddress(InetAddress.getLoopbackAddress(), 0), 0);
        server.setExecutor(threads);
        server.createContext("/", this::answer);
        server.start();
    }

    @AfterEach
    void stopServer() {
        server.stop(0);
        threads.shutdownNow();
    }

    private static URI uri(int port, String path) {
        return URI.create("http://" + InetAddress.getLoopbackAddress().getHostAddress() + ":" + port + path);
    }

    private URI uri(String path) {
        return uri(server.getAddress().getPort(), path);
    }

    /** Nobody listens at the port of a socket that was closed. */
    private static URI deadUri() throws IOException {
        try (ServerSocket closed = new ServerSocket(0, 1, InetAddress.getLoopbackAddress())) {
            return uri(closed.getLocalPort(), "/");
        }
    }

    /** The path says what goes wrong. */
    private void answer(HttpExchange exchange) throws IOException {
        asked.incrementAndGet();
        byte[] sent = exchange.getRequestBody().readAllBytes();
        byte[] good = authority.timestamp(sent);
        String path = exchange.getRequestURI().getPath();
        switch (path) {
            case "/good" -> send(exchange, 200, REPLY_TYPE, good);
            case "/parameter" -> send(exchange, 200, "Application/Timestamp-Reply; version=1", good);
            case "/checked" -> {
                boolean asExpected = exchange.getRequestMethod().equals("POST")
                    && List.of("application/timestamp-query").equals(exchange.getRequestHeaders().get("Content-Type"))
                    && List.of(REPLY_TYPE).equals(exchange.getRequestHeaders().get("Accept"))
                    && List.of("close").equals(exchange.getRequestHeaders().get("Connection"));
                send(exchange, asExpected ? 200 : 400, REPLY_TYPE, good);
            }
            case "/login" -> {
                boolean known = List.of(LOGIN).equals(exchange.getRequestHeaders().get("Authorization"));
                exchange.getResponseHeaders().set("WWW-Authenticate", "Basic realm=\"time\"");
                send(exchange, known ? 200 : 401, REPLY_TYPE, good);
            }
            case "/500" -> send(exchange, 500, REPLY_TYPE, good);
            case "/404" -> send(exchange, 404, "text/html", new byte[] {1});
            case "/redirect" -> {
                exchange.getResponseHeaders().set("Location", uri("/good").toString());
                send(exchange, 302, REPLY_TYPE, good);
            }
            case "/type" -> send(exchange, 200, "text/html", good);
            case "/untyped" -> send(exchange, 200, null, good);
            case "/garbage" -> send(exchange, 200, REPLY_TYPE, new byte[] {'g', 'a', 'r'});
            case "/empty" -> send(exchange, 200, REPLY_TYPE, new byte[0]);
            case "/trailing" -> send(exchange, 200, REPLY_TYPE, Arrays.copyOf(good, good.length + 1));
            case "/refused" -> send(exchange, 200, REPLY_TYPE, authority.refuse("no"));
            case "/lines" -> send(exchange, 200, REPLY_TYPE, authority.refuse("a\nb\u202ec"));
            case "/announced" -> {
                exchange.getResponseHeaders().set("Content-Type", REPLY_TYPE);
                exchange.sendResponseHeaders(200, 1L << 31);
                exchange.getResponseBody().flush();
            }
            case "/endless" -> sendEndlessly(exchange);
            default -> throw new IOException(path);
        }
        exchange.close();
    }

    private static void send(HttpExchange exchange, int status, String type, byte[] body) throws IOException {
        if (type != null) {
            exchange.getResponseHeaders().set("Content-Type", type);
        }
        exchange.sendResponseHeaders(status, body.length == 0 ? -1 : body.length);
        if (body.length > 0) {
            exchange.getResponseBody().write(body);
        }
    }

    /** Until the other side closes the connection. */
    private static void sendEndlessly(HttpExchange exchange) throws IOException {
        exchange.getResponseHeaders().set("Content-Type", REPLY_TYPE);
        exchange.sendResponseHeaders(200, 0);
        try (OutputStream out = exchange.getResponseBody()) {
            while (true) {
                out.write(new byte[1000]);
            }
        }
    }

    private static IOException failure(TimestampSource source) {
        return assertThrows(IOException.class, () -> source.timestamp(request));
    }

    private static void requireGranted(byte[] reply) throws Exception {
        assertEquals(0, new TimeStampResponse(reply).getStatus());
    }

    // ---- Good authorities ----

    @ParameterizedTest
    @ValueSource(strings = {"/checked", "/parameter", "/good?key=1"})
    void bringsTheReply(String path) throws Exception {
        byte[] sent = request.clone();
        requireGranted(new HttpTimestampSource(PATIENT, uri(path)).timestamp(sent));
        assertArrayEquals(request, sent);
    }

    @Test
    void aClientStampsOverHttp(@TempDir Path directory) throws Exception {
        Path store = directory.resolve("keys.pem");
        TestStore.writePem(store, List.of(TestStore.identity("secp256r1", "CN=Signer", 7, 30, 0)));
        try (SigningClient client =
                SigningClient.file(store).timestamp(TimestampSource.http(deadUri(), uri("/checked"))).open()) {
            authority.requireStamp(client.signCmsDetached("I owe you 100 euros."));
        }
    }

    // ---- The JDK's settings ----

    @Test
    void theJdkLogsIn() throws Exception {
        assertEquals(uri("/login") + ": HTTP status 401",
            failure(new HttpTimestampSource(PATIENT, uri("/login"))).getMessage());
        Authenticator.setDefault(new Authenticator() {
            @Override
            protected PasswordAuthentication getPasswordAuthentication() {
                return new PasswordAuthentication(USER, PASSWORD.toCharArray());
            }
        });
        try {
            requireGranted(new HttpTimestampSource(PATIENT, uri("/login")).timestamp(request));
        } finally {
            Authenticator.setDefault(null);
        }
    }

    @Test
    void theJdkChoosesAProxy() throws Exception {
        ProxySelector before = ProxySelector.getDefault();
        ProxySelector.setDefault(ProxySelector.of(server.getAddress()));
        try {
            // No machine has this name.
            requireGranted(new HttpTimestampSource(PATIENT, URI.create("http://tsa.invalid/good")).timestamp(request));
        } finally {
            ProxySelector.setDefault(before);
        }
        assertEquals(1, asked.get());
    }

    @Test
    void theJdkTrustsServers() throws Exception {
        TestStore.Identity identity = TestStore.identity("secp256r1", "CN=server", 7, 30, 0);
        HttpsServer secure = HttpsServer.create(new InetSocketAddress(InetAddress.getLoopbackAddress(), 0), 0);
        secure.setHttpsConfigurator(new HttpsConfigurator(context(identity)));
        secure.setExecutor(threads);
        secure.createContext("/", this::answer);
        secure.start();
        HostnameVerifier names = HttpsURLConnection.getDefaultHostnameVerifier();
        SSLSocketFactory sockets = HttpsURLConnection.getDefaultSSLSocketFactory();
        URI uri = URI.create("https://127.0.0.1:" + secure.getAddress().getPort() + "/good");
        try {
            failure(new HttpTimestampSource(PATIENT, uri));
            assertEquals(0, asked.get());
            HttpsURLConnection.setDefaultSSLSocketFactory(context(identity).getSocketFactory());
            HttpsURLConnection.setDefaultHostnameVerifier((host, session) -> host.equals("127.0.0.1"));
            requireGranted(new HttpTimestampSource(PATIENT, uri).timestamp(request));
        } finally {
            HttpsURLConnection.setDefaultHostnameVerifier(names);
            HttpsURLConnection.setDefaultSSLSocketFactory(sockets);
            secure.stop(0);
        }
    }

    /** Both sides: has the key, and trusts its certificate. */
    private static SSLContext context(TestStore.Identity identity) throws Exception {
        KeyStore store = KeyStore.getInstance("PKCS12");
        store.load(null, null);
        store.setKeyEntry("server", identity.key(), new char[0], new X509Certificate[] {identity.certificate()});
        store.setCertificateEntry("trusted", identity.certificate());
        KeyManagerFactory keys = KeyManagerFactory.getInstance(KeyManagerFactory.getDefaultAlgorithm());
        keys.init(store, new char[0]);
        TrustManagerFactory trust = TrustManagerFactory.getInstance(TrustManagerFactory.getDefaultAlgorithm());
        trust.init(store);
        SSLContext context = SSLContext.getInstance("TLS");
        context.init(keys.getKeyManagers(), trust.getTrustManagers(), null);
        return context;
    }

    // ---- Bad ones ----

    @ParameterizedTest
    @CsvSource({"/500,HTTP status 500", "/404,HTTP status 404", "/redirect,redirects are not followed",
        "/type,the content of the answer is not application/timestamp-reply",
        "/untyped,the content of the answer is not application/timestamp-reply",
        "/garbage,the reply is no time-stamp reply", "/empty,the reply is no time-stamp reply",
        "/trailing,the reply is no time-stamp reply", "/refused,'the authority refused, with status 2: no'",
        "/lines,'the authority refused, with status 2: a b c'",
        "/announced,the reply has more than 65536 bytes", "/endless,the reply has more than 65536 bytes"})
    void aBadAnswerIsAnErrorThatNamesTheAuthority(String path, String message) throws Exception {
        IOException e = failure(new HttpTimestampSource(PATIENT, uri(path)));
        assertEquals(uri(path) + ": " + message, e.getMessage().replaceFirst("HTTP status 302; (.*?),.*", "$1"));
        assertEquals(1, asked.get());

        requireGranted(new HttpTimestampSource(PATIENT, uri(path), uri("/good")).timestamp(request));
    }

    @Test
    void theErrorNamesWhatEachAuthorityDidWrong() throws Exception {
        URI dead = deadUri();
        IOException e = failure(new HttpTimestampSource(PATIENT, dead, uri("/500?key=secret")));
        assertTrue(e.getMessage().startsWith(dead + ": "), e.getMessage());
        assertTrue(e.getMessage().endsWith("; " + uri("/500") + ": HTTP status 500"), e.getMessage());
        assertFalse(e.getMessage().contains("secret"), e.getMessage());
    }

    /** What an authority sends before it sends nothing more, or before it sends single bytes. */
    private static final Map<String, String> BEGINNINGS = Map.of("nothing", "", "half a line", "HTTP/1.1 2",
        "half a header", "HTTP/1.1 200 OK\r\nContent-Type: " + REPLY_TYPE + "\r\nX: ",
        "half a reply", "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Type: " + REPLY_TYPE
            + "\r\nContent-Length: 60000\r\n\r\n0");

    /** Accepts one connection, sends the beginning, and trickles bytes or waits until the other side closes. */
    private void serveSlowly(ServerSocket listener, String beginning, boolean trickles, CountDownLatch closed) {
        threads.execute(() -> {
            try (Socket socket = listener.accept()) {
                OutputStream out = socket.getOutputStream();
                out.write(beginning.getBytes(StandardCharsets.US_ASCII));
                out.flush();
                if (trickles) {
                    while (true) {
                        Thread.sleep(10);
                        out.write('1');
                        out.flush();
                    }
                }
                while (socket.getInputStream().read() >= 0) {
                    // The request.
                }
                closed.countDown();
            } catch (IOException e) {
                closed.countDown();
            } catch (InterruptedException e) {
                Thread.currentThread().interrupt();
            }
        });
    }

    @ParameterizedTest
    @CsvSource({"nothing,false", "half a line,false", "half a line,true", "half a header,false", "half a header,true",
        "half a reply,false", "half a reply,true"})
    void aSlowAuthorityIsLeftWhenTheTimeIsOver(String beginning, boolean trickles) throws Exception {
        CountDownLatch closed = new CountDownLatch(1);
        try (ServerSocket listener = new ServerSocket(0, 1, InetAddress.getLoopbackAddress())) {
            URI slow = uri(listener.getLocalPort(), "/");
            serveSlowly(listener, BEGINNINGS.get(beginning), trickles, closed);
            IOException e = failure(new HttpTimestampSource(IMPATIENT, slow));
            // The JDK's own limit may be the first to be reached.
            assertTrue(e.getMessage().matches("\\Q" + slow + ": \\E(no reply in time|.*[Tt]imed out.*)"),
                e.getMessage());
        }
        closed.await();
    }

    /** The first one has its share of the time, so the second one has one too. */
    @Test
    void aSilentAuthorityLeavesTimeForTheNextOne() throws Exception {
        CountDownLatch closed = new CountDownLatch(1);
        try (ServerSocket listener = new ServerSocket(0, 1, InetAddress.getLoopbackAddress())) {
            serveSlowly(listener, "", false, closed);
            requireGranted(new HttpTimestampSource(10_000, uri(listener.getLocalPort(), "/"), uri("/good"))
                .timestamp(request));
        }
        closed.await();
    }

    @Test
    void anInterruptEndsTheExchange() throws Exception {
        CountDownLatch closed = new CountDownLatch(1);
        try (ServerSocket listener = new ServerSocket(0, 1, InetAddress.getLoopbackAddress())) {
            serveSlowly(listener, "", false, closed);
            Thread.currentThread().interrupt();
            IOException e = failure(
                new HttpTimestampSource(PATIENT, uri(listener.getLocalPort(), "/"), uri("/good")));
            assertTrue(Thread.interrupted(), "the interrupt is kept");
            assertTrue(e.getMessage().endsWith("the thread was interrupted"), e.getMessage());
            assertEquals(0, asked.get(), "no other authority is tried");
        }
        closed.await();
    }

    // ---- Arguments ----

    @Test
    void anAuthorityIsNeeded() {
        assertThrows(IllegalArgumentException.class, TimestampSource::http);
    }

    @ParameterizedTest
    @ValueSource(strings = {"ftp://tsa.example/", "file:/etc/passwd", "tsa.example", "//tsa.example/", "http:/path",
        "http:tsa.example", "jar:http://tsa.example/a.jar!/"})
    void otherUrisAreRefused(String uri) {
        assertThrows(IllegalArgumentException.class, () -> TimestampSource.http(URI.create(uri)));
    }

    @ParameterizedTest
    @ValueSource(strings = {"http://user:secret@tsa.example/", "ftp://user:secret@tsa.example/"})
    void noMessageHasAPassword(String uri) {
        IllegalArgumentException e =
            assertThrows(IllegalArgumentException.class, () -> TimestampSource.http(URI.create(uri)));
        assertFalse(e.getMessage().contains("secret"), e.getMessage());
    }
}
